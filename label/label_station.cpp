#include "label/label_station.h"

#include <cstdint>
#include <ctime>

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

}  // namespace

void LabelStation::Red(const std::string& text) const {
  if (log_) log_(text, true);
}

void LabelStation::Say(unsigned text, const std::vector<std::string>& lines, bool red) const {
  if (log_) log_(record::TextWithLines(LangText(text), lines), red);
}

void LabelStation::Recorded(const PendingLabel& label) const {
  if (journal_ == nullptr || label.attempt == 0) return;
  record::LabelPrint print;
  print.printer = settings_.printer;
  if (journal_->RecordLabel(label.attempt, print) != record::kJournalOk) {
    Say(kTextLabelNotRecorded, {label.unit, journal_->Detail()});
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
  if (!ready_) {
    Say(kTextLabelsUnusable, {refusal_});
    return;
  }
  PrintPending();
}

bool LabelStation::BeforeBurn() {
  if (!settings_.present) return true;
  if (!ready_) {
    Say(kTextLabelsUnusable, {refusal_});
    return false;
  }
  PrintPending();
  if (settings_.required != 0 && !spool_.labels().empty()) {
    Say(kTextLabelRequiredHold, {spool_.labels().front().unit});
    return false;
  }
  return true;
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
    Recorded(l);
    spool_.PopFront();
  }
}

void LabelStation::UnitVerified(const LabelValues& unit) {
  if (!ready_) return;
  PendingLabel label;
  label.attempt = AttemptOf(unit);
  label.name = LabelName(unit, ++sequence_);
  label.unit = UnitText(unit);
  std::string why;
  if (!template_.Make(unit, label.document, why)) {
    Say(kTextLabelCannotMake, {label.unit, why});
    return;
  }
  // Behind labels already pending: labels come out in the order units finished.
  if (spool_.labels().empty()) {
    const int r = Print(settings_.printer, label.document, label.name, settings_.timeoutMs, why);
    if (r == kPrinted) {
      Recorded(label);
      return;
    }
  } else {
    why = "labels before it are pending";
  }
  const std::string unitText = label.unit;
  if (!spool_.Keep(std::move(label))) {
    Say(kTextLabelNotKept,
        {unitText,
         spool_.labels().size() >= kMaxPendingLabels ? "velklabel.pending is full"
                                                     : "velklabel.pending cannot be written",
         why});
    return;
  }
  Say(kTextLabelPending, {unitText, why});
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
