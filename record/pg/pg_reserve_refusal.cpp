#include "record/pg/pg_reserve_refusal.h"

#include <utility>

#include "record/pg/pg_functions.h"
#include "record/pg/pg_value_key.h"

namespace velk::record::pg {
namespace {

// The attempt keeping item $1's value $2 from a value shared ($3 false) or
// counting ($3 true), as KeepsFrom says: a value held, and for a counting
// one also a value units have as a shared one.
const std::string kHolderOfValue =
    "SELECT a.id, a.state, a.start_time, a.end_time, a.device_path FROM velk.attempt_value v "
    "JOIN velk.attempt a ON a.id = v.attempt_id WHERE v.item = $1 AND " +
    ValueMatches("v.", 2) +
    " AND (v.holds OR ($3 AND v.shared AND a.state IN ('reserved', 'burned', 'in-doubt'))) "
    "ORDER BY v.holds DESC LIMIT 1";

// The holder let go in the meantime; the burn may simply try again.
Refusal TryAgain() {
  return {kJournalBusy, "another station was taking the same value; try again"};
}

// kJournalDuplicate with conflict naming the attempt that holds v's value
// for its item, or kJournalOk when none does.
Refusal RefuseHeld(Connection& connection, const ItemValue& v, Conflict* conflict, Result& failed) {
  Result holder =
      connection.Exec(kHolderOfValue.c_str(), Params{}.Add(v.item).Add(v.value).AddBool(!v.shared));
  if (!holder.ok()) {
    failed = std::move(holder);
    return {kRefusalStatementFailed, ""};
  }
  if (holder.rows() == 0) return {};
  AttemptState state = AttemptState::kBurned;
  StateFromName(holder.Text(0, 1), state);
  const Conflict held = HeldBy(v.item, v.value, holder.Int(0, 0), state, holder.Text(0, 2),
                               holder.Text(0, 3), holder.Text(0, 4));
  return RefuseHeldValue(held, conflict);
}

// Who holds which of items' values, after a unique index refused one.
Refusal NameHolder(Connection& connection, const std::vector<ItemValue>& items, Conflict* conflict,
                   Result& failed) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ItemValue& v = items[i];
    if (v.value.empty() || v.shared) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (items[j].item == v.item && !items[j].shared &&
          ValueKey(v.kind, items[j].value) == ValueKey(v.kind, v.value)) {
        return RefuseValueTwice(v, conflict);
      }
    }
    if (Refusal held = RefuseHeld(connection, v, conflict, failed); held.result != kJournalOk) {
      return held;
    }
  }
  return TryAgain();
}

// The reservation found no free value of item it could take: used up, or
// busy while free values are held by other sessions taking them.
Refusal RefuseNoneTaken(Connection& connection, const std::string& item, Conflict* conflict,
                        Result& failed) {
  // Rows other sessions are taking were passed over: while any is free
  // (as far as committed work shows) the pool is not used up.
  Result free = connection.Exec(
      "SELECT EXISTS (SELECT 1 FROM velk.pool_value f WHERE f.item = $1 AND f.state = 'free' "
      "AND NOT EXISTS (SELECT 1 FROM velk.attempt_value h "
      "WHERE h.item = f.item AND h.value_key = f.value_key AND h.holds) "
      "AND NOT velk.on_units_shared(f.item, f.value_key))",
      Params{}.Add(item));
  if (!free.ok()) {
    failed = std::move(free);
    return {kRefusalStatementFailed, ""};
  }
  if (free.Bool(0, 0)) {
    return {kJournalBusy, "PostgreSQL server " + connection.server() +
                              ": the free values of item " + item +
                              " are being taken by other stations right now"};
  }
  if (conflict != nullptr) *conflict = Conflict{item, "", 0, AttemptState::kReserved, "", ""};
  return {kJournalPoolUsedUp, "the pool has no free value of item " + item};
}

}  // namespace

Refusal RefuseReserve(Connection& connection, const Result& refused,
                      const std::vector<ItemValue>& items, Conflict* conflict, Result& failed) {
  const std::string state = refused.SqlState();
  const std::string item = refused.ErrorField(ErrorPart::kDetail);
  if (state == kStateUsedUp) return RefuseNoneTaken(connection, item, conflict, failed);
  if (state == kStateKindMismatch) {
    const std::string kind = refused.ErrorField(ErrorPart::kHint);
    if (conflict != nullptr) *conflict = Conflict{item, kind, 0, AttemptState::kReserved, "", ""};
    return {kJournalKindMismatch,
            connection.server() + ": " + refused.ErrorField(ErrorPart::kPrimary)};
  }
  if (state == kStateSharedHeld) {
    for (const ItemValue& v : items) {
      if (v.item == item && !v.value.empty()) {
        if (Refusal held = RefuseHeld(connection, v, conflict, failed); held.result != kJournalOk) {
          return held;
        }
      }
    }
    return TryAgain();
  }
  if (state == kStateTooMany) {
    // The same value given twice to one item is the refusal every store
    // gives; anything else the function refuses is the caller's to say.
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (items[j].item == items[i].item && !items[i].shared && !items[j].shared &&
            ValueKey(items[i].kind, items[j].value) == ValueKey(items[i].kind, items[i].value)) {
          return RefuseValueTwice(items[i], conflict);
        }
      }
    }
    return {kNoRefusal, ""};
  }
  if (Classify(refused, connection.connected()) == Failure::kUnique) {
    return NameHolder(connection, items, conflict, failed);
  }
  return {kNoRefusal, ""};
}

}  // namespace velk::record::pg
