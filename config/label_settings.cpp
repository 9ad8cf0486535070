#include "config/label_settings.h"

#include <cstring>

#include "config/ini_parasor.h"
#include "config/settings.h"
#include "platform/codepage.h"
#include "platform/settings_table.h"

namespace velk {
namespace {

// The value of setting's key in the first [label] section; null when it
// has none.
const char* Value(const IniSection& section, const plat::Setting& setting) {
  const std::string key = plat::FoldUpper(setting.name);
  for (const IniEntry& e : section.entries) {
    if (e.kind == IniEntry::kKey && plat::FoldUpper(e.key) == key) return e.value;
  }
  return nullptr;
}

}  // namespace

void ReadLabelSettings(const IniParasor& ini, LabelSettings& label) {
  label = LabelSettings{};
  for (const IniSection& section : ini.sections()) {
    if (plat::FoldUpper(section.name) != plat::FoldUpper(plat::kLabelSection)) continue;
    label.present = true;
    if (const char* v = Value(section, plat::kSettingLabelTemplate)) label.templateFile = v;
    if (const char* v = Value(section, plat::kSettingLabelPrinter)) label.printer = v;
    if (const char* v = Value(section, plat::kSettingLabelRequired)) label.required = TextToInt(v);
    if (const char* v = Value(section, plat::kSettingPrinterTimeout)) {
      const std::int32_t ms = TextToInt(v);
      // Never unbounded, never so short that a printer on the line cannot answer.
      if (ms > 0) label.timeoutMs = ms < 100 ? 100 : (ms > 60000 ? 60000 : ms);
    }
    return;
  }
}

}  // namespace velk
