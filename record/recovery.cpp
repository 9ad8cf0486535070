#include "record/recovery.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "ids/value_rules.h"
#include "platform/codepage.h"
#include "record/code_page_edge.h"
#include "record/journal_rules.h"
#include "record/pool_kinds.h"
#include "record/record_texts.h"

namespace velk::record {
namespace {

std::string WithoutColons(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ':'), text.end());
  return text;
}

// The values of attempts (station text) that belong to item.
std::unordered_set<std::string> ValuesOf(const IdItem& item,
                                         const std::vector<const BurnAttempt*>& attempts) {
  std::unordered_set<std::string> values;
  const std::string name = item.name;
  for (const BurnAttempt* a : attempts) {
    for (const ItemValue& v : a->items) {
      if (!v.value.empty() && v.item == name) {
        values.insert(v.value);
      }
    }
  }
  return values;
}

// Marks the list entries in doubt used and moves the item's positions
// forward over the used entries they rest on. True when a position moved.
// Entries are compared as the record compares holders (ValueKey): a MAC
// in doubt passes its entries in every spelling.
bool PassListEntries(IdItem& item, const std::unordered_set<std::string>& doubtful) {
  IdList& list = item.idList;
  const std::string kind = PoolKindName(item.kind);
  std::unordered_set<std::string> keys;
  for (const std::string& value : doubtful) keys.insert(ValueKey(kind, value));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string staged = StagedValue(kSourceListFile, item.kind, std::string(list.id(i)));
    if (keys.count(ValueKey(kind, staged)) != 0) {
      list.setUsed(i, 1);
    }
  }
  if (list.currentIndex < 0) return false;
  auto position = static_cast<std::size_t>(list.currentIndex);
  while (position < list.size() && list.used(position) != 0) ++position;
  const auto moved = static_cast<std::int32_t>(position);
  bool changed = false;
  if (moved > list.currentIndex) {
    list.currentIndex = moved;
    changed = true;
  }
  if (moved > item.nextListIndex) {
    item.nextListIndex = moved;
    changed = true;
  }
  return changed;
}

// Advances a counter over the run of values in doubt that starts at it. A
// value in doubt further on stays where it is: the held-value skip passes
// over it when the counter gets there, and jumping to it would lose every
// value between (in a gang, the values other slots had taken but not yet
// reserved when the station stopped). True when the counter moved.
bool PassCounter(IdItem& item, const std::unordered_set<std::string>& doubtful) {
  if (item.increase == 0 || !RadixCounts(item.radix)) return false;
  // Each value in doubt by its digits alone, as the staged counter is compared.
  std::unordered_map<std::string, std::string> doubts;
  for (const std::string& value : doubtful) doubts.emplace(WithoutColons(value), value);
  bool moved = false;
  // Each value in doubt is passed at most once.
  for (std::size_t passed = 0; passed < doubts.size(); ++passed) {
    const std::string counter = item.value;
    const std::string have = WithoutColons(StagedValue(kSourceAutoIncrease, item.kind, counter));
    const auto doubt = doubts.find(have);
    if (doubt == doubts.end()) break;
    // Counting on from the value as recorded keeps the counter's spelling
    // (its colons) and its digits in the form the station counts in.
    std::string next = counter.find(':') == std::string::npos ? doubt->first : doubt->second;
    IncrementValue(item.radix, next);
    plat::CopyBounded(item.value, next);
    moved = true;
  }
  return moved;
}

std::string DoubtText(const BurnAttempt& a, bool otherMode, bool fromPool) {
  std::vector<std::string> lines{a.unit.devicePath};
  for (const ItemValue& v : a.items) lines.push_back(v.item + ":" + v.value);
  const std::string time = TimeToStation(a.startTime);
  std::string text = TextWithLines(FormatLangText(LangText(kTextRecoveredInDoubt), {time}), lines);
  text += "\r\n" + WrapForLog(LangText(otherMode ? kTextRecoveredOtherMode : kTextRecoveredKept));
  text += "\r\n" + WrapForLog(LangText(fromPool ? kTextInDoubtReleaseHint : kTextInDoubtVoidHint));
  return text;
}

}  // namespace

RecoveryOutcome ApplyRecovery(StationConfig& config, const std::vector<BurnAttempt>& inDoubt) {
  RecoveryOutcome outcome;
  const std::int32_t mode = config.settings.sourceMode;
  std::vector<const BurnAttempt*> sameMode;
  for (const BurnAttempt& a : inDoubt) {
    const bool otherMode = a.sourceMode != mode;
    if (!otherMode) sameMode.push_back(&a);
    outcome.redTexts.push_back(DoubtText(a, otherMode, config.settings.FromPool()));
    ++outcome.attemptsInDoubt;
  }
  if (sameMode.empty()) return outcome;
  for (IdItem& item : config.items) {
    const std::unordered_set<std::string> doubtful = ValuesOf(item, sameMode);
    if (doubtful.empty()) continue;
    // The step runs for every item, even when sourcesMoved is already true, because each item has
    // its own list or counter.
    if (mode == kSourceListFile && PassListEntries(item, doubtful)) outcome.sourcesMoved = true;
    if (mode == kSourceAutoIncrease && PassCounter(item, doubtful)) outcome.sourcesMoved = true;
  }
  return outcome;
}

}  // namespace velk::record
