#include "label/label_station.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <utility>

#include "config/settings.h"
#include "config/station_texts.h"
#include "ids/value_rules.h"
#include "label/printers.h"
#include "record/burn_journal.h"
#include "record/journal_time.h"
#include "record/record_texts.h"

namespace velk::label {
namespace {

// A label's own name: letters, digits and '-' only, so it is a file name
// and a job name everywhere.
std::string LabelName(const LabelValues& values, unsigned sequence) {
  std::string name = "label-";
  const std::string& key = values.attempt.empty() ? values.time : values.attempt;
  for (const unsigned char c : key) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      name += static_cast<char>(c);
    }
  }
  if (values.attempt.empty()) name += "-" + std::to_string(sequence);
  return name;
}

// How long the printer thread waits before it tries an away printer again.
constexpr int kRetryMs = 2000;

}  // namespace

LabelStation::~LabelStation() { StopPrinterThread(); }

void LabelStation::Red(const std::string& text) const {
  if (log_) log_(text, true);
}

void LabelStation::Say(unsigned text, const std::vector<std::string>& lines, bool red) const {
  if (log_) log_(record::TextWithLines(LangText(text), lines), red);
}

PendingRecord LabelStation::PrintedNow(const PendingLabel& label) const {
  return PendingRecord{label.attempt, record::NowUtc(), settings_.printer, label.unit};
}

void LabelStation::WriteRecord(const PendingRecord& r, bool kept) {
  record::LabelPrint print;
  print.time = r.time;
  print.printer = r.printer;
  if (journal_->RecordLabel(r.attempt, print) == record::kJournalOk) {
    if (!kept) return;
    std::lock_guard<std::mutex> lock(mutex_);
    spool_.DropRecord(r.attempt);
    return;
  }
  if (kept) {
    Say(kTextLabelRecordPending, {r.unit, journal_->Detail()});
  } else {
    Say(kTextLabelNotRecorded, {r.unit, journal_->Detail()});
  }
}

void LabelStation::WritePendingRecords() {
  if (journal_ == nullptr) return;
  std::vector<PendingRecord> kept;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kept = spool_.records();
  }
  for (const PendingRecord& r : kept) {
    std::vector<record::LabelPrint> prints;
    int result = journal_->LabelsOf(r.attempt, prints);
    bool there = false;
    for (const record::LabelPrint& p : prints) there = there || !p.reprint;
    if (result == record::kJournalOk && !there) {
      record::LabelPrint print;
      print.time = r.time;
      print.printer = r.printer;
      result = journal_->RecordLabel(r.attempt, print);
    }
    // The record is away still: the rest waits as well. One it refuses
    // (an attempt voided meanwhile, a disk full) stays kept, and the rest
    // go on.
    if (result == record::kJournalUnreachable || result == record::kJournalBusy ||
        result == record::kJournalCannotOpen) {
      return;
    }
    if (result != record::kJournalOk && result != record::kJournalNotFound &&
        result != record::kJournalBadArgument) {
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      spool_.DropRecord(r.attempt);
    }
    if (result != record::kJournalOk) {
      Say(kTextLabelNotRecorded, {r.unit, journal_->Detail()});
    } else if (!there) {
      Say(kTextLabelRecordedLater, {r.unit}, false);
    }
  }
}

std::int64_t AttemptOf(const LabelValues& values) {
  std::int64_t id = 0;
  for (const char c : values.attempt) {
    if (c < '0' || c > '9' || id > (INT64_MAX - 9) / 10) return 0;
    id = id * 10 + (c - '0');
  }
  return id;
}

void LabelStation::Start(const LabelSettings& settings, const std::string& spoolPath,
                         const LabelValues& samples, LabelLog log) {
  settings_ = settings;
  log_ = std::move(log);
  spool_ = LabelSpool(spoolPath);
  ready_ = false;
  if (!settings_.present) return;
  std::string why;
  if (!spool_.Load(why)) Say(kTextLabelSpoolSetAside, {why});
  LabelDocument test;
  if (settings_.templateFile.empty()) {
    refusal_ = "[label] names no Template";
  } else if (!template_.Load(settings_.templateFile, why)) {
    refusal_ = "Label template " + why;
  } else if (!CheckPrinter(settings_.printer, template_.kind(), why)) {
    refusal_ = "Label printer: " + why;
  } else if (!template_.Make(samples, test, why)) {
    refusal_ = "Label template refused (test label): " + why;
  } else {
    ready_ = true;
  }
  WritePendingRecords();
  if (!ready_) {
    Say(kTextLabelsUnusable, {refusal_});
    return;
  }
  PrintPending();
}

bool LabelStation::BeforeBurn(const std::string& slot, std::string* refusal) {
  if (!settings_.present) return true;
  const auto refuse = [&](unsigned text, const std::vector<std::string>& lines) {
    if (refusal != nullptr) {
      *refusal = record::TextWithLines(LangText(text), lines);
    } else {
      Say(text, lines);
    }
    return false;
  };
  if (!ready_) return refuse(kTextLabelsUnusable, {refusal_});
  if (!printer_.joinable()) {
    WritePendingRecords();
    PrintPending();
    if (settings_.required != 0 && !spool_.labels().empty()) {
      return refuse(kTextLabelRequiredHold, {spool_.labels().front().unit});
    }
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  retry_ = true;
  retryRecords_ = !spool_.records().empty();
  wake_.notify_all();
  if (settings_.required == 0) return true;
  // One attempt of the printer at most: a label just kept is being printed.
  printed_.wait_for(lock, std::chrono::milliseconds(settings_.timeoutMs + kRetryMs),
                    [&] { return closing_ || !Holds(slot); });
  for (const PendingLabel& l : spool_.labels()) {
    if (l.slot.empty() || l.slot == slot) return refuse(kTextLabelRequiredHold, {l.unit});
  }
  return true;
}

bool LabelStation::Holds(const std::string& slot) const {
  for (const PendingLabel& l : spool_.labels()) {
    if (l.slot.empty() || l.slot == slot) return true;
  }
  return false;
}

void LabelStation::PrintPending() {
  while (!spool_.labels().empty()) {
    const PendingLabel& l = spool_.labels().front();
    std::string why;
    const int r = Print(settings_.printer, l.document, l.name, settings_.timeoutMs, why);
    if (r != kPrinted) {
      Say(kTextLabelStillPending, {l.unit, why});
      return;
    }
    Say(kTextLabelPrintedLater, {l.unit}, false);
    if (!Records(l)) {
      spool_.PopFront();
      continue;
    }
    const PendingRecord printed = PrintedNow(l);
    WriteRecord(printed, spool_.PopFrontKeeping(printed));
  }
}

void LabelStation::UnitVerified(const LabelValues& unit) {
  if (!ready_) return;
  std::unique_lock<std::mutex> lock(mutex_);
  PendingLabel label;
  label.attempt = AttemptOf(unit);
  label.name = LabelName(unit, ++sequence_);
  label.unit = UnitText(unit);
  label.slot = unit.slot;
  std::string why;
  if (!template_.Make(unit, label.document, why)) {
    lock.unlock();
    Say(kTextLabelCannotMake, {label.unit, why});
    return;
  }
  const bool threaded = printer_.joinable();
  // Behind labels already pending: labels come out in the order units finished.
  if (threaded) {
    // Said at once while the labels before it are said pending: the
    // printer is away.
    if (!saidPending_.empty()) why = "labels before it are pending";
  } else if (spool_.labels().empty()) {
    const int r = Print(settings_.printer, label.document, label.name, settings_.timeoutMs, why);
    if (r == kPrinted) {
      if (!Records(label)) return;
      // Kept before the record is asked, so that a station stopped before
      // the record answers still writes it at its next start.
      const PendingRecord printed = PrintedNow(label);
      const bool kept = spool_.KeepRecord(printed);
      lock.unlock();
      WriteRecord(printed, kept);
      return;
    }
  } else {
    why = "labels before it are pending";
  }
  const std::string unitText = label.unit;
  const std::string name = label.name;
  if (!spool_.Keep(std::move(label))) {
    const bool full = spool_.labels().size() >= kMaxPendingLabels;
    wake_.notify_all();
    lock.unlock();
    Say(kTextLabelNotKept,
        {unitText, full ? "velklabel.pending is full" : "velklabel.pending cannot be written",
         why});
    return;
  }
  if (threaded) {
    wake_.notify_all();
    if (why.empty()) return;
    saidPending_.insert(name);
  }
  lock.unlock();
  Say(kTextLabelPending, {unitText, why});
}

void LabelStation::StartPrinterThread(LabelLog log) {
  if (!ready_ || printer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ownLog_ = std::exchange(log_, std::move(log));
    stopping_ = false;
    closing_ = false;
  }
  printer_ = std::thread([this] { PrintLoop(); });
}

void LabelStation::Closing() {
  std::lock_guard<std::mutex> lock(mutex_);
  closing_ = true;
  printed_.notify_all();
}

void LabelStation::StopPrinterThread() {
  if (!printer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    closing_ = true;
  }
  wake_.notify_all();
  printed_.notify_all();
  printer_.join();
  // The log of the thread's time may go with its owner.
  log_ = std::move(ownLog_);
}

void LabelStation::PrintLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (retryRecords_) {
      retryRecords_ = false;
      lock.unlock();
      WritePendingRecords();
      lock.lock();
      continue;
    }
    if (spool_.labels().empty()) {
      wake_.wait(lock, [this] { return stopping_ || retryRecords_ || !spool_.labels().empty(); });
      continue;
    }
    // Only this thread takes labels out of the spool: the front stays.
    const PendingLabel label = spool_.labels().front();
    retry_ = false;  // a burn asking from now on asks for another attempt
    lock.unlock();
    std::string why;
    const int r = Print(settings_.printer, label.document, label.name, settings_.timeoutMs, why);
    lock.lock();
    if (r == kPrinted) {
      const bool records = Records(label);
      const PendingRecord printed = PrintedNow(label);
      // The label leaves the spool and its record enters it in one save.
      bool kept = false;
      if (records) {
        kept = spool_.PopFrontKeeping(printed);
      } else {
        spool_.PopFront();
      }
      const bool said = saidPending_.erase(label.name) != 0;
      printed_.notify_all();
      lock.unlock();
      if (said) Say(kTextLabelPrintedLater, {label.unit}, false);
      if (records) WriteRecord(printed, kept);
      lock.lock();
      continue;
    }
    // Every label kept is named once while it waits: the first with why,
    // those behind it as waiting for it.
    std::vector<std::pair<std::string, std::string>> unsaid;  // unit, why
    for (const PendingLabel& l : spool_.labels()) {
      if (!saidPending_.insert(l.name).second) continue;
      unsaid.emplace_back(l.unit, l.name == label.name ? why : "labels before it are pending");
    }
    lock.unlock();
    for (const auto& [unit, reason] : unsaid) Say(kTextLabelPending, {unit, reason});
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(kRetryMs),
                   [this] { return stopping_ || retry_; });
  }
}

int LabelStation::PrintNow(const LabelValues& values, const std::string& name, std::string& why) {
  if (!ready_) {
    why = settings_.present ? refusal_ : "the configuration has no [label] section";
    return kPrinterRefused;
  }
  LabelDocument document;
  if (!template_.Make(values, document, why)) return kPrinterRefused;
  return Print(settings_.printer, document, name, settings_.timeoutMs, why);
}

LabelValues UnitValues(const StationConfig& config, const std::string& station,
                       std::int64_t attemptId) {
  LabelValues values;
  for (const IdItem& item : config.items) {
    values.items.emplace_back(item.name,
                              StagedValue(config.settings.sourceMode, item.kind, item.value));
  }
  values.station = station;
  values.time = record::NowUtc();
  if (attemptId != 0) values.attempt = std::to_string(attemptId);
  return values;
}

LabelValues SampleValues(const StationConfig& config, const std::string& station) {
  LabelValues values;
  for (const IdItem& item : config.items) {
    std::string value = item.value;
    if (value.empty() && item.idList.size() > 0 && item.idList.currentIndex >= 0 &&
        static_cast<std::size_t>(item.idList.currentIndex) < item.idList.size()) {
      value = std::string(item.idList.id(static_cast<std::size_t>(item.idList.currentIndex)));
    }
    if (value.empty()) value = item.kind == kKindMac ? "00:11:22:33:44:55" : "SAMPLE0001";
    values.items.emplace_back(item.name, StagedValue(config.settings.sourceMode, item.kind, value));
  }
  values.station = station;
  values.time = record::NowUtc();
  values.attempt = "0";
  return values;
}

}  // namespace velk::label
