// One slot of the gang: its worker thread, which runs the classic burn
// (OnBurn, workflow/burn.h) for each unit that arrives in the slot, over a
// station of the slot's own: a copy of the configuration the allocator
// fills, the slot's device session, its own connection to the burn record,
// a panel of its own in place of the window, and its folder slots/<name>/
// for the image and the staging folders. The worker never touches the
// operator's window: each change goes to report, on the worker's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config/settings.h"
#include "config/slots.h"
#include "device/connection.h"
#include "record/station_journal.h"
#include "ui/slot_view.h"
#include "workflow/gang_allocator.h"
#include "workflow/gang_link.h"
#include "workflow/gang_panel.h"
#include "workflow/station_host.h"

namespace velk {

// Receives a slot's view whenever it changes, on the slot's worker thread;
// it must only queue it for the window thread.
using SlotReport = std::function<void(int slot, const ui::SlotView& view)>;
// Receives a red text for the station's log (what the station of one unit
// says after a burn's own messages: a list file loaded again, values passed
// over), on the slot's worker thread; it must only queue it.
using SlotSay = std::function<void(const std::string& text)>;

// What every slot shares, each piece behind its own owner: the allocator
// (its lock), the transport and file-system libraries (their own locks),
// and the station folder's velkids.ini, read for each slot's record.
struct GangShared {
  GangAllocator* allocator = nullptr;
  const DeviceTransport* transport = nullptr;
  const FSOpFun* fileSystem = nullptr;
  std::string iniPath;
  SlotReport report;
  SlotSay say;
  // The station's labels, printed by their own thread; null for none.
  label::LabelStation* labels = nullptr;
  bool readMode = false;  // the station reads units back (fixed while the gang runs)
  bool fromPool = false;  // list items take their values from the pool (likewise)
};

class GangSlot final : public StationHost {
 public:
  // Takes the slot's own connection to the record (OpenStationJournal for
  // the slot, opened by the gang) and makes its folder; the worker starts
  // at once and waits for units.
  GangSlot(int index, SlotSpec spec, const GangShared& shared, record::StationJournal journal);
  // Waits for the burn in progress to end (transfers are bounded by the
  // transport's time-outs), then closes the slot's device.
  ~GangSlot() override;
  GangSlot(const GangSlot&) = delete;
  GangSlot& operator=(const GangSlot&) = delete;

  // From the window thread: a unit arrived at path in this slot, or the
  // device at path left.
  void Arrived(const std::string& path);
  void Removed(const std::string& path);
  // From the window thread: waits for the burn in progress to end and
  // stops the worker; the slot takes no unit after.
  void Stop();

  const SlotSpec& spec() const { return spec_; }
  // Whether the slot's record connection opened (false: its units are
  // refused, in red on the slot).
  bool RecordOpen() const { return journal_.journal != nullptr; }
  // The slot's record connection: the window thread's only before the
  // slot's first unit (the gang's start-up recovery writes its spool).
  record::StationJournal& SlotJournal() { return journal_; }

  // StationHost, for the burn on the worker thread.
  StationConfig& Config() override { return config_; }
  DeviceSession& Device() override { return session_; }
  const FSOpFun* FileSystem() override { return shared_.fileSystem; }
  record::StationJournal& Journal() override { return journal_; }
  ui::Window& Window() override { return panel_; }
  label::LabelStation* Labels() override { return shared_.labels; }
  void AppendLog(const char* text, ui::Colour colour, bool clearFirst) override;
  // The allocator saves the shared sources; a slot's copy has nothing to save.
  int SaveSettings() override { return 0; }
  int WorkFilePath(const char* name, char* dest) override;
  int PrepareBurnValues(std::vector<std::string>& notices) override;
  // The allocator loads edited lists again into the station's sources as
  // the slot takes its values (GangAllocator::Take).
  int ReloadLists(std::vector<std::string>& notices) override {
    static_cast<void>(notices);
    return 0;
  }

 private:
  struct Event {
    bool arrival = true;
    std::string path;
  };
  void Run();
  void Handle(const Event& event);
  void Burn();
  // Read mode: reads the unit back as the station's read-back does.
  void Read();
  // Whether the record holds any of this burn's values now (burned, in
  // doubt, or held by another attempt); true also when it cannot be asked.
  // items: per item, whether the record holds its value (all true when it
  // cannot be asked; a value every unit shares follows the others).
  bool RecordKeepsValues(bool& ours, std::vector<bool>& items);
  // Reports state; text: the values (pass, in doubt) or the cause; cause:
  // what went wrong beside a pass or in doubt (the sources not saved).
  void Show(ui::SlotState state, const std::string& text = {}, const std::string& cause = {});
  // A whole transfer went to the device (or came back, verified).
  void Counted(bool verified);
  std::string ValuesText() const;

  const int index_;
  const SlotSpec spec_;
  GangShared shared_;
  std::string folder_;  // slots/<name>/ in the station folder, native, with a separator
  StationConfig config_;
  DeviceSession session_;
  record::StationJournal journal_;
  GangPanel panel_;
  std::string log_;           // what the burn said since the log was last replaced
  std::string burnedValues_;  // the values of the burn in progress (ValuesText), as prepared
  // The values the burn in progress took (PrepareBurnValues), for the
  // record's answer; empty before it took any.
  std::vector<record::ItemValue> planned_;
  GangLinkContext link_;  // the transport, counted for this slot's progress
  int transfers_ = 0;     // of the burn in progress: the image's transfers,
  int written_ = 0;       // those sent,
  int verified_ = 0;      // and those read back
  // The progress last reported, and when (Counted reports a count only now
  // and then).
  ui::SlotState progressState_ = ui::SlotState::kEmpty;
  std::chrono::steady_clock::time_point progressShown_{};
  int passed_ = 0;
  int failed_ = 0;
  std::string unit_;  // the unit in the slot, as the line's totals tell units apart

  std::mutex mutex_;  // guards events_ and stop_
  std::condition_variable wake_;
  std::deque<Event> events_;
  bool stop_ = false;
  std::thread worker_;  // last: it starts once everything above is made
};

}  // namespace velk
