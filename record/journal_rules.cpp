#include "record/journal_rules.h"

#include <utility>

namespace velk::record {

bool HoldsValues(AttemptState state) {
  return state == AttemptState::kReserved || state == AttemptState::kBurned ||
         state == AttemptState::kInDoubt;
}

int HoldRank(AttemptState state) {
  switch (state) {
    case AttemptState::kBurned:
      return 3;
    case AttemptState::kInDoubt:
      return 2;
    case AttemptState::kReserved:
      return 1;
    default:
      return 0;
  }
}

Conflict HeldBy(const std::string& item, const std::string& value, std::int64_t id,
                AttemptState state, const std::string& startTime, const std::string& endTime,
                const std::string& devicePath) {
  return Conflict{item,  value, id, state, state == AttemptState::kBurned ? endTime : startTime,
                  devicePath};
}

int RefuseHeldValue(const Conflict& held, Conflict* conflict, std::string& why) {
  if (conflict != nullptr) *conflict = held;
  why = "item " + held.item + " value " + held.value + " is " + StateName(held.state) +
        " in attempt " + std::to_string(held.attemptId);
  return kJournalDuplicate;
}

int RefuseValueTwice(const ItemValue& v, Conflict* conflict, std::string& why) {
  if (conflict != nullptr) *conflict = Conflict{v.item, v.value, 0, AttemptState::kReserved, "", ""};
  why = "item " + v.item + " is given value " + v.value + " twice";
  return kJournalDuplicate;
}

int SettleThenCommit(const RecoverySettle& settle, std::vector<BurnAttempt>& found,
                     std::vector<BurnAttempt>& inDoubt, const std::function<int()>& commit) {
  if (settle) {
    if (const int settled = settle(found); settled != 0) {
      inDoubt = std::move(found);
      return settled;
    }
  }
  if (const int committed = commit(); committed != kJournalOk) return committed;
  inDoubt = std::move(found);
  return kJournalOk;
}

}  // namespace velk::record
