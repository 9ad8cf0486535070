// Labels for a station's verified units: the template and printer the
// [label] section names, the spool of labels not printed yet, and when a
// burn must wait for them. The station makes one at start-up and calls it
// before each burn and once after each unit burned and verified.
#pragma once

#include <functional>
#include <string>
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

class LabelStation {
 public:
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

  // Before a burn: prints what is pending. False when the burn must not go
  // ahead (labels asked for but unusable, or LabelRequired with a label
  // still pending); log says why in red.
  bool BeforeBurn();

  // A unit burned and verified: its label is made and printed, or kept in
  // the spool when the printer is away (log names the unit in red).
  void UnitVerified(const LabelValues& unit);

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
  // Keeps in the record that label was put out.
  void Recorded(const PendingLabel& label) const;

  LabelSettings settings_;
  LabelTemplate template_;
  LabelSpool spool_;
  LabelLog log_;
  record::BurnJournal* journal_ = nullptr;
  bool ready_ = false;
  std::string refusal_;  // why labels cannot be made
  unsigned sequence_ = 0;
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
