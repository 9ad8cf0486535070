#include "workflow/burn_progress.h"

#include "config/lang_format.h"
#include "config/lang_table.h"
#include "config/settings.h"
#include "ids/value_rules.h"
#include "ui/value_field.h"

namespace velk {

namespace {

void AddSummaryLine(const IdItem& item, std::string& summary) {
  // Works on a copy, because FormatMacValue rewrites its argument and the item's own value must
  // keep its form.
  std::string value(item.value);
  if (item.kind == kKindMac) FormatMacValue(value);
  summary.append(item.name).append(":").append(value).append("\r\n");
}

}  // namespace

void MoveSourcesOn(StationHost& station, std::string& summary, std::vector<std::string>& warnings) {
  StationConfig& config = station.Config();
  ui::Window& window = station.Window();
  summary = GetLangString(kTextBurnComplete);
  const std::int32_t mode = config.settings.sourceMode;
  if (!KnownSourceMode(mode)) return;

  for (std::size_t i = 0; i < config.items.size(); ++i) {
    IdItem& item = config.items[i];
    switch (mode) {
      case kSourceListFile: {
        if (config.settings.FromPool()) {
          // The pool marks the values burned; no list moves.
          AddSummaryLine(item, summary);
          break;
        }
        IdList& list = item.idList;
        const std::int32_t taken = list.currentIndex;
        if (taken >= 0 && static_cast<std::size_t>(taken) < list.size()) list.setUsed(taken, 1);
        item.nextListIndex = taken + 1;
        AddSummaryLine(item, summary);
        if (item.nextListIndex < 0 || static_cast<std::size_t>(item.nextListIndex) >= list.size()) {
          warnings.push_back(FormatLangText(GetLangString(kTextItemUsedUp), {item.name}));
        }
        break;
      }
      case kSourceScan:
        AddSummaryLine(item, summary);
        window.SetControlText(ui::ValueFieldOf(item, i), "");
        break;
      default:  // auto increase
        AddSummaryLine(item, summary);
        if (item.increase != 0) {
          IncrementValue(item.radix, item.value);
          window.SetControlText(ui::ValueFieldOf(item, i), item.value);
        }
        break;
    }
  }
  if (mode == kSourceScan && !config.items.empty())
    window.SetFocus(ui::ValueFieldOf(config.items[0], 0));
}

}  // namespace velk
