// Labels in a build without them (VELKSN_LABELS off: no libzint or libcups
// for the target). A station whose configuration asks for labels burns
// nothing and says why; one without a [label] section burns as always.
#include "config/settings.h"
#include "config/station_texts.h"
#include "label/label_station.h"
#include "label/printers.h"

namespace velk::label {
namespace {
constexpr const char* kNotBuilt = "labels are not part of this build ([label] in velkids.ini)";
}

void LabelStation::Start(const LabelSettings& settings, const std::string& spoolPath,
                         const LabelValues& samples, LabelLog log) {
  (void)spoolPath;
  (void)samples;
  settings_ = settings;
  log_ = std::move(log);
  ready_ = false;
  refusal_ = kNotBuilt;
  if (settings_.present) Red(WrapForLog(LangText(kTextLabelsNotInBuild)));
}

LabelStation::~LabelStation() = default;

bool LabelStation::BeforeBurn(const std::string& slot, std::string* refusal) {
  (void)slot;
  if (!settings_.present) return true;
  if (refusal != nullptr) {
    *refusal = WrapForLog(LangText(kTextLabelsNotInBuild));
  } else {
    Red(WrapForLog(LangText(kTextLabelsNotInBuild)));
  }
  return false;
}

void LabelStation::StartPrinterThread(LabelLog log) { (void)log; }
void LabelStation::Closing() {}
void LabelStation::StopPrinterThread() {}

void LabelStation::UnitVerified(const LabelValues& unit) { (void)unit; }

int LabelStation::PrintNow(const LabelValues& values, const std::string& name, std::string& why) {
  (void)values;
  (void)name;
  why = kNotBuilt;
  return kPrinterRefused;
}

void LabelStation::PrintPending() {}

void LabelStation::Red(const std::string& text) const {
  if (log_) log_(text, true);
}

LabelValues UnitValues(const StationConfig& config, const std::string& station,
                       std::int64_t attemptId) {
  (void)config;
  (void)attemptId;
  LabelValues values;
  values.station = station;
  return values;
}

LabelValues SampleValues(const StationConfig& config, const std::string& station) {
  return UnitValues(config, station, 0);
}

}  // namespace velk::label
