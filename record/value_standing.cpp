#include "record/value_standing.h"

#include <vector>

#include "record/code_page_edge.h"
#include "record/journal_rules.h"

namespace velk::record {

bool SameUnit(const UnitIdentity& a, const UnitIdentity& b) {
  if (!a.usbSerial.empty() && !b.usbSerial.empty()) return a.usbSerial == b.usbSerial;
  if (!a.usbPort.empty() || !b.usbPort.empty()) return a.usbPort == b.usbPort;
  if (!a.simName.empty() || !b.simName.empty()) return a.simName == b.simName;
  return !a.devicePath.empty() && a.devicePath == b.devicePath;
}

int FindValueStanding(BurnJournal& journal, const std::string& item, const std::string& value,
                      const UnitIdentity& unit, ValueStanding& standing) {
  standing = ValueStanding{};
  if (value.empty()) return kJournalOk;  // the empty text is no value anyone holds
  const std::string recordItem = TextToRecord(item);
  const std::string recordValue = TextToRecord(value);
  std::vector<BurnAttempt> found;
  const int r = journal.Find(recordItem, recordValue, TimeRange{}, found);
  if (r != kJournalOk) return r;
  const BurnAttempt* holder = nullptr;
  bool shared = false;
  for (const BurnAttempt& a : found) {
    for (const ItemValue& v : a.items) {
      if (v.item != recordItem) continue;
      if (v.shared) {
        shared = true;
      } else if (HoldsValues(a.state) &&
                 (holder == nullptr || HoldRank(a.state) > HoldRank(holder->state))) {
        holder = &a;
      }
    }
  }
  if (holder == nullptr) {
    if (shared) standing.standing = Standing::kShared;
    return kJournalOk;
  }
  const BurnAttempt attempt = AttemptToStation(*holder);
  standing.holder =
      ConflictToStation(HeldBy(recordItem, recordValue, holder->id, holder->state,
                               holder->startTime, holder->endTime, holder->unit.devicePath));
  if (!SameUnit(attempt.unit, unit)) {
    standing.standing = Standing::kHeldElsewhere;
  } else {
    standing.standing =
        holder->state == AttemptState::kBurned ? Standing::kBurnedHere : Standing::kInDoubtHere;
  }
  return kJournalOk;
}

}  // namespace velk::record
