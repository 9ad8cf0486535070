// Labels for a station's verified units: the template and printer the
// [label] section names, the spool of labels not printed yet, and when a
// burn must wait for them. The station makes one at start-up and calls it
// before each burn and once after each unit burned and verified.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/label_settings.h"
#include "label/label_spool.h"
#include "label/label_template.h"
#include "label/label_values.h"

namespace velk {
struct StationConfig;
namespace record {
class BurnJournal;
}
}  // namespace velk

namespace velk::label {

// A text for the station's log: red, or the log's ordinary colour.
using LabelLog = std::function<void(const std::string& text, bool red)>;

// The classic station prints each label on its one thread, at once. The
// gang station starts a printer thread (StartPrinterThread): the slots'
// workers only keep their units' labels in the spool, in the order the
// units finish, and the printer thread prints them oldest first, so that
// no slot waits for the printer (but for LabelRequired's hold of that
// slot's next burn). One mutex guards the spool and what the log was
// told; printing itself runs outside it.
class LabelStation {
 public:
  LabelStation() = default;
  // Stops the printer thread (StopPrinterThread).
  ~LabelStation();
  LabelStation(const LabelStation&) = delete;
  LabelStation& operator=(const LabelStation&) = delete;

  // Reads the template, checks the printer and draws a test label with
  // sample values (refusing the template when one cannot be encoded),
  // loads the spool from spoolPath (native; empty for none) and prints
  // what an earlier run left pending. Without a [label] section nothing
  // happens and labels are off. Every refusal goes to log in red.
  void Start(const LabelSettings& settings, const std::string& spoolPath,
             const LabelValues& samples, LabelLog log);

  // The burn record that keeps when and where each label was put out;
  // null keeps nothing.
  void SetRecord(record::BurnJournal* journal) { journal_ = journal; }

  // Labels are asked for (a [label] section).
  bool on() const { return settings_.present; }
  // Labels are asked for and can be made.
  bool ready() const { return ready_; }
  const LabelSpool& spool() const { return spool_; }

  // Before a burn of slot (empty on the classic station): prints what is
  // pending (with the printer thread: asks it to try again now). False when
  // the burn must not go ahead (labels asked for but unusable, or
  // LabelRequired with a label still pending: with the printer thread, a
  // label of this slot or of no slot, waited for up to one printer attempt
  // first); why goes to refusal when given (station text, for the log in
  // red), else to the log in red.
  bool BeforeBurn(const std::string& slot = {}, std::string* refusal = nullptr);

  // A unit burned and verified: its label is made and printed, or kept in
  // the spool when the printer is away (log names the unit in red). With
  // the printer thread it is kept in the spool at once and printed there.
  void UnitVerified(const LabelValues& unit);

  // From now on the labels are printed by a thread of their own; log
  // replaces the log and is called on that thread and on the callers' own
  // (it must only queue the text for the window thread). Nothing happens
  // while labels are not ready.
  void StartPrinterThread(LabelLog log);
  // No burn waits for a label any more (the station is closing).
  void Closing();
  // Waits for the printer thread's attempt in progress (bounded by
  // PrinterTimeout) and ends it; what is not printed stays in the spool
  // for the next start. The log is the one before StartPrinterThread again.
  void StopPrinterThread();

  // Makes and prints one label now (a reprint, a test label); 0 when
  // printed, else a Print result or kPrinterRefused for a label that
  // cannot be made, with why set. Nothing is kept.
  int PrintNow(const LabelValues& values, const std::string& name, std::string& why);

 private:
  // Prints pending labels oldest first, up to the first that fails.
  void PrintPending();
  void Red(const std::string& text) const;
  // The station text numbered text with lines of its own below it.
  void Say(unsigned text, const std::vector<std::string>& lines, bool red = true) const;
  // Whether the record keeps label's first print (an attempt and a record).
  bool Records(const PendingLabel& label) const {
    return journal_ != nullptr && label.attempt != 0;
  }
  // What the record is to keep of label, printed now.
  PendingRecord PrintedNow(const PendingLabel& label) const;
  // Writes record to the burn record (mutex_ not held): kept says whether
  // the spool holds it until then (dropped once written); a record not
  // written stays kept for WritePendingRecords, or is said lost in red.
  void WriteRecord(const PendingRecord& record, bool kept);
  // Writes the records the spool keeps, oldest first, until the record is
  // found away (mutex_ not held); one it refuses stays kept for the next
  // time. A record already there (a station stopped after writing it,
  // before the spool was saved) is dropped, never written twice.
  void WritePendingRecords();
  // The printer thread: prints the spool's labels oldest first, trying an
  // away printer again every kRetryMs or when asked.
  void PrintLoop();
  // Whether a label the burn of slot waits for is pending (mutex_ held).
  bool Holds(const std::string& slot) const;

  LabelSettings settings_;
  LabelTemplate template_;
  LabelSpool spool_;
  LabelLog log_;
  record::BurnJournal* journal_ = nullptr;
  bool ready_ = false;
  std::string refusal_;  // why labels cannot be made
  unsigned sequence_ = 0;

  // With the printer thread: mutex_ guards spool_, sequence_, log_,
  // saidPending_, retry_, retryRecords_ and closing_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;       // the printer thread: a label, a retry, the end
  std::condition_variable printed_;    // a label was printed
  std::set<std::string> saidPending_;  // the labels the log was told are pending, by name
  LabelLog ownLog_;                    // the log before the printer thread's, given back after
  bool retry_ = false;
  bool retryRecords_ = false;  // the printer thread is to write the kept records
  bool closing_ = false;
  bool stopping_ = false;
  std::thread printer_;
};

// The values of config's items as the unit just burned received them (in
// the form their files hold), with the station name, the time now and the
// attempt (0 for none). Taken before the sources move on.
// The attempt a label is for: its ${ATTEMPT}, 0 when it has none.
std::int64_t AttemptOf(const LabelValues& values);
LabelValues UnitValues(const StationConfig& config, const std::string& station,
                       std::int64_t attemptId);

// Sample values for a test label: each item's next value where the
// configuration holds one, else a sample of its kind.
LabelValues SampleValues(const StationConfig& config, const std::string& station);

}  // namespace velk::label
