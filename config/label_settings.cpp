#include "config/label_settings.h"

#include <cstring>

#include "config/ini_parasor.h"
#include "config/settings.h"
#include "platform/codepage.h"

namespace velk {
namespace {

constexpr const char* kSection = "label";

// The value of key in the first [label] section; null when it has none.
const char* Value(const IniSection& section, const char* key) {
  for (const IniEntry& e : section.entries) {
    if (e.kind == IniEntry::kKey && plat::FoldUpper(e.key) == plat::FoldUpper(key)) return e.value;
  }
  return nullptr;
}

}  // namespace

void ReadLabelSettings(const IniParasor& ini, LabelSettings& label) {
  label = LabelSettings{};
  for (const IniSection& section : ini.sections()) {
    if (plat::FoldUpper(section.name) != plat::FoldUpper(kSection)) continue;
    label.present = true;
    if (const char* v = Value(section, "Template")) label.templateFile = v;
    if (const char* v = Value(section, "Printer")) label.printer = v;
    if (const char* v = Value(section, "LabelRequired")) label.required = TextToInt(v);
    if (const char* v = Value(section, "PrinterTimeout")) {
      const std::int32_t ms = TextToInt(v);
      // Never unbounded, never so short that a printer on the line cannot answer.
      if (ms > 0) label.timeoutMs = ms < 100 ? 100 : (ms > 60000 ? 60000 : ms);
    }
    return;
  }
}

}  // namespace velk
