// The gang station on the window thread: with velkids.ini's [slots] the
// station burns one unit per slot at once. This thread routes each arrival
// to the slot that accepts the unit's place (or shows it as not permitted),
// routes removals, and shows what the slots' workers report; the workers
// post their reports here and wake this thread through the window's notice
// queue, as the device watch does. Closing waits for every slot's burn.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "label/label_station.h"
#include "config/slots.h"
#include "record/station_journal.h"
#include "ui/line_totals.h"
#include "ui/slot_view.h"
#include "ui/window.h"
#include "workflow/gang_allocator.h"
#include "workflow/gang_slot.h"

namespace velk {

// The red text that keeps the gang of section from starting (a line it
// cannot read, no slot, no record, burning in scan mode); empty when it
// may start.
std::string GangRefusalText(const SlotSection& section, const StationConfig& config,
                            const record::StationJournal& journal);

class GangStation {
 public:
  // Starts a worker per slot of slots, each with its own connection to the
  // record. config: the station's, whose sources the gang's allocator owns
  // while it runs; save writes them. journal: the window thread's record;
  // recover runs the station's start-up recovery on it (0 when it ran),
  // which waits, with the pool, until every slot's spool is written, and
  // is tried again at each unit's arrival until it runs: no slot burns
  // before. log: the window thread's log (red or not). labels: the
  // station's, started; their printer thread runs while the gang does
  // (null: none).
  GangStation(ui::Window& window, StationConfig& config, std::function<int()> save,
              const DeviceTransport* transport, const FSOpFun* fileSystem, std::string iniPath,
              const std::vector<SlotSpec>& specs, record::StationJournal& journal,
              std::function<int()> recover, label::LabelLog log, label::LabelStation* labels);
  // Waits for every slot's burn to end, then for the label printer's
  // attempt in progress.
  ~GangStation();
  GangStation(const GangStation&) = delete;
  GangStation& operator=(const GangStation&) = delete;

  // A notice on the window thread: a device's arrival or removal, or the
  // slots' reports waiting. Returns false for a notice it does not take.
  bool OnNotice(const DeviceNotice& notice);

  // As the station closes: waits for every slot's burn to end, then writes
  // what the slots' pool sessions still keep (one try each) and says, for
  // the log in red, which completions are still not written and where they
  // are kept (ClosingPoolText, a slot's spool); empty when none is left.
  std::string ClosingText();

 private:
  void Arrived(const std::string& path);
  void Removed(const std::string& path);
  // On a worker: queues view and wakes the window thread.
  void Report(int slot, const ui::SlotView& view);
  // On any thread: queues a text for the log and wakes the window thread.
  void ReportLog(const std::string& text, bool red);
  void Wake();
  void ShowReports();
  // The station's recovery, once; false while it cannot run yet.
  bool RecoverFirst();
  // Wakes the window thread once a minute, so that the units of the last
  // hour drop out of the totals also while no unit comes.
  void Tick();
  void PostWake();

  ui::Window& window_;
  label::LabelLog log_;
  label::LabelStation* labels_;
  record::StationJournal& journal_;
  std::function<int()> recover_;
  bool recoveredFirst_ = false;  // RecoverFirst ran; the label printer started
  GangAllocator allocator_;
  std::mutex reportsMutex_;  // guards reports_, logs_ and wakePosted_
  std::deque<std::pair<int, ui::SlotView>> reports_;
  std::deque<std::pair<std::string, bool>> logs_;
  bool wakePosted_ = false;
  bool stopTicking_ = false;  // guarded by reportsMutex_
  std::condition_variable tickWake_;
  ui::LineTally tally_;         // the window thread's
  ui::LineTotals shownTotals_;  // what the window shows
  std::string strayPath_;       // the unit in no slot shown; empty when none
  const std::vector<SlotSpec> specs_;
  std::vector<std::unique_ptr<GangSlot>> slots_;  // its workers go before the ticker
  // With the pool, the sessions of the spools under slots/ whose slots the
  // section no longer names: written and kept from the recovery as a
  // slot's are.
  std::vector<record::StationJournal> leftSpools_;
  std::thread ticker_;  // last: it starts once everything is made
};

}  // namespace velk
