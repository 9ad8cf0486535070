#include "workflow/gang_slot.h"

#include <cstring>
#include <utility>

#include "ids/staging.h"
#include "ids/value_rules.h"
#include "config/station_texts.h"
#include "platform/paths.h"
#include "record/code_page_edge.h"
#include "wire/usb_protocol.h"
#include "workflow/burn.h"
#include "workflow/free_values.h"
#include "workflow/prepare_values.h"
#include "workflow/read_back.h"

namespace velk {

namespace {

// A log text as one line for a slot's report.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!line.empty() && line.back() != ' ') line += ' ';
      continue;
    }
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A tile shows a slot's progress, not each transfer: a count is reported
// when its phase begins or ends, or once this long has passed since the
// last report. A USB 2.0 transfer takes a millisecond or two, more often
// than an operator can read, and every report costs the worker a wake-up
// of the window thread and the window thread a line.
constexpr auto kProgressEvery = std::chrono::milliseconds(40);

}  // namespace

GangSlot::GangSlot(int index, SlotSpec spec, const GangShared& shared,
                   record::StationJournal journal)
    : index_(index), spec_(std::move(spec)), shared_(shared), journal_(std::move(journal)) {
  folder_ =
      plat::StationFolder() + "slots" + plat::kPathSeparator + spec_.name + plat::kPathSeparator;
  CreateDirectoryPath(folder_.c_str());
  link_.inner = shared_.transport;
  link_.counted = [this](bool verified) { Counted(verified); };
  session_.transport = shared_.transport != nullptr ? GangLinkTransport() : nullptr;
  session_.openFailureLog = [this](const std::string& path, std::int32_t result) {
    AppendLog(("the device " + path + " cannot be opened (" + std::to_string(result) + ")").c_str(),
              kLogRed, false);
  };
  // Recovery runs once for the station, before any slot burns; a slot
  // never recovers (it would put the other slots' reservations in doubt).
  journal_.recovered = true;
  worker_ = std::thread([this] { Run(); });
}

GangSlot::~GangSlot() {
  Stop();
  CloseCurrentDevice(session_);
}

void GangSlot::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void GangSlot::Arrived(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(Event{true, path});
  }
  wake_.notify_one();
}

void GangSlot::Removed(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(Event{false, path});
  }
  wake_.notify_one();
}

void GangSlot::Run() {
  UseGangLink(&link_);
  for (;;) {
    Event event;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !events_.empty(); });
      if (stop_) break;
      event = std::move(events_.front());
      events_.pop_front();
    }
    Handle(event);
  }
  UseGangLink(nullptr);
}

void GangSlot::Handle(const Event& event) {
  if (!event.arrival) {
    if (session_.current == nullptr || session_.path != event.path) return;
    CloseCurrentDevice(session_);
    Show(ui::SlotState::kEmpty);
    return;
  }
  log_.clear();
  unit_ = "path " + event.path;
  const auto failureLog = [this](const char* text) { AppendLog(text, kLogRed, true); };
  if (ConnectDeviceAt(session_, event.path, failureLog) != 1) {
    // A unit that left again at once says nothing.
    if (!log_.empty()) {
      ++failed_;
      Show(ui::SlotState::kFail, OneLine(log_));
    }
    return;
  }
  if (!session_.identity.text.empty()) unit_ = session_.identity.text;
  Show(ui::SlotState::kDetected);
  if (shared_.readMode) {
    shared_.allocator->Snapshot(config_);
    Read();
    return;
  }
  if (CurrentIsJustFinished(session_)) {
    Show(ui::SlotState::kSameUnitBack, session_.path);
    return;
  }
  Burn();
}

void GangSlot::Burn() {
  const std::uint32_t area = usb::Load32(session_.handshake + usb::kReplyPrivateSize);
  transfers_ = static_cast<int>((area + usb::kTransferSize - 1) / usb::kTransferSize);
  written_ = 0;
  verified_ = 0;
  progressState_ = ui::SlotState::kBurning;
  progressShown_ = std::chrono::steady_clock::now();
  Show(ui::SlotState::kBurning);
  const auto finishedBefore = session_.finished.at;
  log_.clear();
  planned_.clear();
  burnedValues_.clear();
  // With the pool the slot reserves its values itself, into a copy of the
  // station's configuration as it stands.
  const bool fromPool = shared_.fromPool;
  if (fromPool) shared_.allocator->Snapshot(config_);
  OnBurn(*this);
  const bool passed = session_.finished.at != finishedBefore;
  bool ours = false;
  bool kept = passed;
  std::vector<bool> keptItems(config_.items.size(), passed);
  std::string notSaved;
  if (fromPool && !passed) kept = RecordKeepsValues(ours, keptItems);
  if (shared_.allocator->InFlight(index_)) {
    if (!passed) kept = RecordKeepsValues(ours, keptItems);
    if (shared_.allocator->Settle(index_, keptItems) != 0) {
      notSaved = OneLine(LangText(kTextProgressNotSaved));
    }
  }
  if (passed) {
    ++passed_;
    Show(ui::SlotState::kPass, burnedValues_, notSaved);
  } else if (kept && ours) {
    ++failed_;
    Show(ui::SlotState::kInDoubt, burnedValues_, notSaved);
  } else {
    ++failed_;
    Show(ui::SlotState::kFail, OneLine(log_));
  }
}

void GangSlot::Read() {
  log_.clear();
  if (ReadDevice(*this) != kReadOk) {
    ++failed_;
    Show(ui::SlotState::kFail, OneLine(log_));
    return;
  }
  ++passed_;
  std::string values;
  for (const ReadItem& item : config_.readItems) {
    if (!values.empty()) values += ' ';
    values += std::string(item.name) + ":" + item.value;
  }
  Show(ui::SlotState::kRead, values);
}

bool GangSlot::RecordKeepsValues(bool& ours, std::vector<bool>& items) {
  ours = false;
  items.assign(config_.items.size(), true);
  if (journal_.journal == nullptr) return true;
  bool held = false;
  std::vector<bool> shared(config_.items.size(), false);
  for (std::size_t i = 0; i < config_.items.size(); ++i) {
    const IdItem& item = config_.items[i];
    // The values the burn took, not its counters moved on since.
    record::ItemValue asked =
        i < planned_.size() ? planned_[i] : record::PlannedValue(config_, item);
    if (asked.fromPool) {
      // The value the slot reserved from the pool, as the burn staged it.
      asked.value = StagedValue(config_.settings.sourceMode, item.kind, item.value);
      asked.fromPool = false;
    }
    if (asked.shared) {
      shared[i] = true;
      continue;
    }
    if (asked.value.empty()) {
      items[i] = false;
      continue;
    }
    record::ValueHold hold;
    if (record::FindStationHold(*journal_.journal, asked, hold) != record::kJournalOk) {
      items.assign(config_.items.size(), true);
      return true;
    }
    items[i] = hold.found;
    if (!hold.found) continue;
    held = true;
    if (hold.holder.devicePath == session_.path) ours = true;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (shared[i]) items[i] = held;
  }
  return held;
}

std::string GangSlot::ValuesText() const {
  std::string text;
  for (const IdItem& item : config_.items) {
    if (!text.empty()) text += ' ';
    text += std::string(item.name) + ":" +
            StagedValue(config_.settings.sourceMode, item.kind, item.value);
  }
  return text;
}

void GangSlot::Show(ui::SlotState state, const std::string& text, const std::string& cause) {
  ui::SlotView view;
  view.name = spec_.name;
  view.state = state;
  if (state == ui::SlotState::kPass || state == ui::SlotState::kRead ||
      state == ui::SlotState::kInDoubt) {
    view.values = text;
    view.cause = cause;
  } else {
    view.cause = text;
  }
  if (state == ui::SlotState::kBurning || state == ui::SlotState::kVerifying) {
    view.done = state == ui::SlotState::kBurning ? written_ : verified_;
    view.total = transfers_;
  }
  view.colour = ui::SlotStateColour(state);
  view.passed = passed_;
  view.failed = failed_;
  if (state == ui::SlotState::kPass || state == ui::SlotState::kFail ||
      state == ui::SlotState::kInDoubt) {
    view.unit = unit_;
  }
  if (shared_.report) shared_.report(index_, view);
}

void GangSlot::Counted(bool verified) {
  int& done = verified ? verified_ : written_;
  if (done < transfers_) ++done;
  const ui::SlotState state = verified ? ui::SlotState::kVerifying : ui::SlotState::kBurning;
  const auto now = std::chrono::steady_clock::now();
  if (state == progressState_ && done < transfers_ && now - progressShown_ < kProgressEvery) {
    return;
  }
  progressState_ = state;
  progressShown_ = now;
  Show(state);
}

void GangSlot::AppendLog(const char* text, ui::Colour colour, bool clearFirst) {
  static_cast<void>(colour);
  if (clearFirst) log_.clear();
  if (text == nullptr) return;
  if (!log_.empty()) log_ += '\n';
  log_ += text;
}

int GangSlot::WorkFilePath(const char* name, char* dest) {
  const std::string path = folder_ + (name != nullptr ? name : "");
  if (path.size() >= plat::kMaxPath) {
    dest[0] = '\0';
    return 0;
  }
  std::memcpy(dest, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

int GangSlot::PrepareBurnValues(std::vector<std::string>& notices) {
  // The pool's values are the slot's own reservation: no allocator.
  const std::size_t before = notices.size();
  const int taken = shared_.fromPool ? PrepareFreeValues(*this, notices)
                                     : shared_.allocator->Take(index_, *this, notices);
  // The slot's log is its tile's one line: what concerns the line (a list
  // file loaded again, values passed over for good) goes to the station's.
  if (shared_.say) {
    for (std::size_t i = before; i < notices.size(); ++i) shared_.say(notices[i]);
    notices.resize(before);
  }
  // As the unit receives them: a counter ticks on once the unit is done,
  // and the slot's report and the record's answer are about these.
  planned_.clear();
  burnedValues_.clear();
  if (taken == kPrepareOk) {
    for (const IdItem& item : config_.items) {
      planned_.push_back(record::PlannedValue(config_, item));
    }
    burnedValues_ = ValuesText();
  }
  return taken;
}

}  // namespace velk
