#include "workflow/free_values.h"

#include <algorithm>

#include "config/lang_format.h"
#include "config/settings.h"
#include "config/station_texts.h"
#include "ids/value_rules.h"
#include "record/code_page_edge.h"
#include "record/record_texts.h"
#include "record/recovery.h"
#include "record/station_journal.h"
#include "ui/dialog_template.h"
#include "ui/value_field.h"
#include "workflow/prepare_values.h"

namespace velk {
namespace {

// The first item whose prepared value the record holds, with its holder
// in station text; false when none does (or the record cannot be asked).
bool FirstHeld(StationHost& station, std::size_t& index, record::Conflict& holder) {
  StationConfig& config = station.Config();
  record::BurnJournal& journal = *station.Journal().journal;
  for (std::size_t i = 0; i < config.items.size(); ++i) {
    record::ValueHold hold;
    const record::ItemValue asked = record::PlannedValue(config, config.items[i]);
    if (record::FindStationHold(journal, asked, hold) != record::kJournalOk) {
      return false;
    }
    if (hold.found) {
      index = i;
      holder = hold.holder;
      return true;
    }
  }
  return false;
}

// Moves item i's source past its held value; false when it cannot move.
bool PassOver(StationHost& station, std::size_t i) {
  StationConfig& config = station.Config();
  IdItem& item = config.items[i];
  switch (config.settings.sourceMode) {
    case kSourceListFile: {
      IdList& list = item.idList;
      const std::int32_t taken = list.currentIndex;
      if (taken < 0 || static_cast<std::size_t>(taken) >= list.size()) return false;
      list.setUsed(static_cast<std::size_t>(taken), 1);
      item.nextListIndex = taken + 1;
      return true;
    }
    case kSourceAutoIncrease:
      if (station.Window().Check(ui::kIdIncreaseFirst + static_cast<int>(i)) != ui::kChecked) {
        return false;
      }
      IncrementValue(item.radix, item.value);
      station.Window().SetControlText(ui::ValueFieldOf(item, i), item.value);
      return true;
    default:
      return false;
  }
}

int RefuseHeld(StationHost& station, const record::Conflict& holder) {
  const bool scan = station.Config().settings.sourceMode == kSourceScan;
  const std::string text = record::TextWithLines(
      LangText(scan ? kTextScannedHeld : kTextSharedHeld),
      {record::ValueLine(holder.item, holder.value), record::HolderText(holder)});
  station.AppendLog(text.c_str(), kLogRed, true);
  return scan ? kHeldScanned : kHeldShared;
}

}  // namespace

int PrepareFreeValues(StationHost& station, std::vector<std::string>& notices) {
  StationConfig& config = station.Config();
  const record::StationJournal& journal = station.Journal();
  const bool record =
      journal.enabled && journal.journal != nullptr && !record::BurnsFromPool(config);
  std::vector<std::string> passed;    // held values, one line each
  std::vector<std::string> unusable;  // entries that cannot be burned, one text each
  int result = kPrepareOk;
  for (;;) {
    UnusableEntry entry;
    result = PrepareValues(station, entry);
    if (result == kPrepareListUnusable) {
      PassOver(station, entry.item);
      unusable.push_back(std::move(entry.text));
    } else if (result != kPrepareOk || !record) {
      break;
    } else {
      std::size_t i = 0;
      record::Conflict holder;
      if (!FirstHeld(station, i, holder)) break;
      if (!PassOver(station, i)) {
        result = RefuseHeld(station, holder);
        break;
      }
      passed.push_back(record::ValueLine(holder.item, holder.value));
    }
    const std::size_t count = passed.size() + unusable.size();
    if (count > static_cast<std::size_t>(std::max(config.settings.skipLimit, 0))) {
      const unsigned text = unusable.empty() ? kTextTooManySkipped : kTextTooManyPassed;
      station.AppendLog(
          WrapForLog(FormatLangText(LangText(text), {static_cast<long long>(count)})).c_str(),
          kLogRed, true);
      result = kHeldTooMany;
      break;
    }
  }
  if (!passed.empty() || !unusable.empty()) {
    // What was passed over is held by another unit for good, or can never
    // be burned: the sources stay past it, also when this burn goes no
    // further.
    station.SaveSettings();
  }
  notices.insert(notices.end(), unusable.begin(), unusable.end());
  if (!passed.empty()) notices.push_back(record::TextWithLines(LangText(kTextSkippedHeld), passed));
  return result;
}

int StationHost::PrepareBurnValues(std::vector<std::string>& notices) {
  return PrepareFreeValues(*this, notices);
}

}  // namespace velk
