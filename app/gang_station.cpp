#include "app/gang_station.h"

#include <chrono>

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "device/device_notice.h"
#include "record/station_journal.h"
#include "workflow/gang_slots.h"

namespace velk {

namespace {

// The event of the notice that wakes the window thread for the slots'
// reports: no device change uses it.
constexpr std::uint32_t kSlotReportsEvent = 0x7E51;

}  // namespace

std::string GangRefusalText(const SlotSection& section, const StationConfig& config,
                            const record::StationJournal& journal) {
  if (section.badLine != 0) {
    return FormatLangText(LangText(kTextSlotLineUnread),
                          {static_cast<long long>(section.badLine)}) +
           "\r\n" + section.badText;
  }
  if (section.specs.empty()) return LangText(kTextSlotsNone);
  // Values exactly once across slots rests on the record.
  if (!journal.enabled || journal.journal == nullptr) return LangText(kTextGangNeedsRecord);
  if (config.settings.sourceMode == kSourceScan && config.settings.operatingMode == 0) {
    return LangText(kTextGangNoScan);
  }
  return "";
}

GangStation::GangStation(ui::Window& window, StationConfig& config, std::function<int()> save,
                         const DeviceTransport* transport, const FSOpFun* fileSystem,
                         std::string iniPath, const std::vector<SlotSpec>& specs,
                         record::StationJournal& journal, std::function<int()> recover,
                         label::LabelLog log, label::LabelStation* labels)
    : window_(window),
      log_(std::move(log)),
      labels_(labels),
      journal_(journal),
      recover_(std::move(recover)),
      allocator_(config, std::move(save)),
      specs_(specs) {
  GangShared shared;
  shared.labels = labels_ != nullptr && labels_->on() ? labels_ : nullptr;
  shared.allocator = &allocator_;
  shared.transport = transport;
  shared.fileSystem = fileSystem;
  shared.iniPath = std::move(iniPath);
  shared.readMode = config.settings.operatingMode != 0;
  shared.fromPool = record::BurnsFromPool(config);
  shared.report = [this](int slot, const ui::SlotView& view) { Report(slot, view); };
  shared.say = [this](const std::string& text) { ReportLog(text, true); };
  window_.LayOutSlots(static_cast<int>(specs.size()));
  window_.ShowLineTotals(shownTotals_);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    slots_.push_back(std::make_unique<GangSlot>(
        static_cast<int>(i), specs[i], shared,
        record::OpenStationJournal(shared.iniPath.c_str(), specs[i].name)));
    ui::SlotView empty;
    empty.name = specs[i].name;
    empty.colour = ui::SlotStateColour(empty.state);
    window_.ShowSlot(static_cast<int>(i), empty);
  }
  if (journal_.pool != nullptr) {
    std::vector<std::string> names;
    for (const SlotSpec& spec : specs_) names.push_back(spec.name);
    leftSpools_ = record::OpenLeftSlotSpools(shared.iniPath.c_str(), names);
  }
  RecoverFirst();
  ticker_ = std::thread([this] { Tick(); });
}

bool GangStation::RecoverFirst() {
  if (recoveredFirst_) return true;
  // The local journal recovered at start-up, on the window thread; the
  // pool waits for every slot's spool.
  if (journal_.pool != nullptr && !journal_.recovered) {
    // What a slot's spool still keeps is a burn that ended: each slot's
    // session writes its own first, and recovery leaves what is left
    // reserved (the slot writes it once the server takes it). No slot
    // has a unit yet, so its connection is this thread's for now.
    std::vector<std::int64_t> kept = record::WriteLeftSlotSpools(leftSpools_);
    for (const auto& s : slots_) {
      record::PoolJournal* pool = s->SlotJournal().pool;
      if (pool == nullptr || pool->PendingCompletions() == 0) continue;
      pool->WriteKept();
      for (const record::KeptCompletion& k : pool->KeptCompletions()) kept.push_back(k.id);
    }
    journal_.pool->KeptElsewhere(std::move(kept));
    if (!recover_ || recover_() != 0 || !journal_.recovered) return false;
    // A written spool's session is done; one the server did not take all
    // of stays open, its completions kept from every later recovery.
    record::DropWrittenSlotSpools(leftSpools_);
  }
  recoveredFirst_ = true;
  // The printer records labels on the window thread's connection, which
  // the recovery uses until it has run.
  if (labels_ != nullptr && labels_->on()) {
    labels_->StartPrinterThread(
        [this](const std::string& text, bool red) { ReportLog(text, red); });
  }
  return true;
}

GangStation::~GangStation() {
  {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    stopTicking_ = true;
  }
  tickWake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  // No burn waits for a label now; a unit finishing meanwhile still has
  // its label kept.
  if (labels_ != nullptr) labels_->Closing();
  slots_.clear();  // each waits for its worker
  if (labels_ != nullptr) labels_->StopPrinterThread();
  ShowReports();
}

std::string GangStation::ClosingText() {
  for (const auto& s : slots_) s->Stop();
  ShowReports();
  std::string text;
  for (const auto& s : slots_) {
    const std::string kept = record::ClosingPoolText(s->SlotJournal());
    if (kept.empty()) continue;
    if (!text.empty()) text += "\r\n";
    text += kept;
  }
  return text;
}

void GangStation::Tick() {
  std::unique_lock<std::mutex> lock(reportsMutex_);
  while (!tickWake_.wait_for(lock, std::chrono::minutes(1), [this] { return stopTicking_; })) {
    lock.unlock();
    PostWake();
    lock.lock();
  }
}

bool GangStation::OnNotice(const DeviceNotice& notice) {
  if (notice.event == kSlotReportsEvent) {
    ShowReports();
    return true;
  }
  switch (DecodeDeviceChange(notice.event, &notice.broadcast)) {
    case DeviceChange::kArrival:
      Arrived(notice.devicePath);
      return true;
    case DeviceChange::kRemoval:
      Removed(notice.devicePath);
      return true;
    case DeviceChange::kNone:
      return true;
  }
  return true;
}

void GangStation::Arrived(const std::string& path) {
  UnitPlace place;
  const int slot = FindUnitPlace(path, place) ? SlotForPlace(specs_, place) : -1;
  if (slot >= 0 && !RecoverFirst()) {
    // Nothing may be reserved before what an earlier run left is in doubt.
    ui::SlotView view;
    view.name = specs_[static_cast<std::size_t>(slot)].name;
    view.state = ui::SlotState::kFail;
    view.cause = LangText(kTextGangNotRecovered);
    view.colour = ui::SlotStateColour(view.state);
    window_.ShowSlot(slot, view);
    if (log_) log_(WrapForLog(LangText(kTextGangNotRecovered)), true);
    return;
  }
  if (slot >= 0) {
    slots_[static_cast<std::size_t>(slot)]->Arrived(path);
    return;
  }
  const std::string text =
      WrapForLog(FormatLangText(LangText(kTextUnitNotPermitted), {path, place.port}));
  strayPath_ = path;
  ui::SlotView view;
  view.state = ui::SlotState::kNotPermitted;
  view.cause = path + (place.port.empty() ? "" : " port " + place.port);
  view.colour = ui::SlotStateColour(view.state);
  window_.ShowSlot(-1, view);
  if (log_) log_(text, true);
}

void GangStation::Removed(const std::string& path) {
  // A unit that left cannot tell its place any more: every slot checks
  // whether it held it.
  for (const auto& s : slots_) s->Removed(path);
  if (!strayPath_.empty() && path == strayPath_) {
    strayPath_.clear();
    ui::SlotView gone;
    gone.colour = ui::SlotStateColour(gone.state);
    window_.ShowSlot(-1, gone);
  }
}

void GangStation::Report(int slot, const ui::SlotView& view) {
  {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    reports_.emplace_back(slot, view);
  }
  Wake();
}

void GangStation::ReportLog(const std::string& text, bool red) {
  {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    logs_.emplace_back(text, red);
  }
  Wake();
}

void GangStation::Wake() {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    wake = !wakePosted_;
    wakePosted_ = true;
  }
  if (wake) PostWake();
}

void GangStation::PostWake() {
  DeviceNotice notice;
  notice.event = kSlotReportsEvent;
  window_.PostDeviceNotice(notice);
}

void GangStation::ShowReports() {
  std::deque<std::pair<int, ui::SlotView>> reports;
  std::deque<std::pair<std::string, bool>> logs;
  {
    std::lock_guard<std::mutex> lock(reportsMutex_);
    reports.swap(reports_);
    logs.swap(logs_);
    wakePosted_ = false;
  }
  const auto now = ui::LineTally::Clock::now();
  for (const auto& [slot, view] : reports) {
    window_.ShowSlot(slot, view);
    tally_.Count(view, now);
  }
  const ui::LineTotals totals = tally_.Totals(now);
  if (!(totals == shownTotals_)) {
    shownTotals_ = totals;
    window_.ShowLineTotals(totals);
  }
  if (log_) {
    for (const auto& [text, red] : logs) log_(text, red);
  }
}

}  // namespace velk
