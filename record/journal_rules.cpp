/*
 * Decides when a value held by one attempt blocks another, builds the conflicts and refusal texts
 * for that, and fixes the order of recovery's last steps. KeepsFrom compares values through
 * ValueKey, and RefuseHeldValue words a conflict such as HeldBy builds. Nothing here keeps state
 * between calls.
 */
#include "record/journal_rules.h"

#include <utility>

#include "config/item.h"
#include "ids/value_rules.h"
#include "record/pool_kinds.h"

namespace velk::record {

bool HoldsValues(AttemptState state) {
  return state == AttemptState::kReserved || state == AttemptState::kBurned ||
         state == AttemptState::kInDoubt;
}

std::string ValueKey(const std::string& kind, const std::string& value) {
  return PoolKindOrDefault(kind) == PoolKindName(kKindMac) ? MacRecordKey(value) : value;
}

bool KeepsFrom(const ItemValue& held, const ItemValue& asked) {
  // Two shared holders pass, but one shared and one counting value go on to the key comparison.
  if (held.item != asked.item || (held.shared && asked.shared)) return false;
  return ValueKey(held.kind, held.value) == ValueKey(asked.kind, asked.value);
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
  return Conflict{item,      value, id, state, state == AttemptState::kBurned ? endTime : startTime,
                  devicePath};
}

Refusal RefuseHeldValue(const Conflict& held, Conflict* conflict) {
  if (conflict != nullptr) *conflict = held;
  return {kJournalDuplicate, "item " + held.item + " value " + held.value + " is " +
                                 StateName(held.state) + " in attempt " +
                                 std::to_string(held.attemptId)};
}

Refusal RefuseValueTwice(const ItemValue& v, Conflict* conflict) {
  // Attempt id 0 and the blank time and path show that the clash is within the request, not with a
  // recorded attempt.
  if (conflict != nullptr) {
    *conflict = Conflict{v.item, v.value, 0, AttemptState::kReserved, "", ""};
  }
  return {kJournalDuplicate, "item " + v.item + " is given value " + v.value + " twice"};
}

Refusal RefuseNoAttempt(std::int64_t id) {
  return {kJournalNotFound, "no attempt " + std::to_string(id)};
}

Refusal RefuseNotReserved(std::int64_t id, const std::string& state) {
  return {kJournalNotReserved, "attempt " + std::to_string(id) + " is " + state + ", not reserved"};
}

Refusal RefuseReservedByOther(std::int64_t id, const std::string& login) {
  return {kJournalNotReserved,
          "attempt " + std::to_string(id) + " is reserved by login " + login + ", not this one"};
}

int SettleThenCommit(const RecoverySettle& settle, std::vector<BurnAttempt>& found,
                     std::vector<BurnAttempt>& inDoubt, const std::function<int()>& commit) {
  if (settle) {
    if (const int settled = settle(found); settled != 0) {
      // The attempts are handed over even though settling failed, so the caller can still name
      // them; found is moved from, so it must not be read afterwards.
      inDoubt = std::move(found);
      return settled;
    }
  }
  // When commit fails, inDoubt is left as the caller passed it, since the change to in doubt was
  // not confirmed.
  if (const int committed = commit(); committed != kJournalOk) return committed;
  inDoubt = std::move(found);
  return kJournalOk;
}

}  // namespace velk::record
