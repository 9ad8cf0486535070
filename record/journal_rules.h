// The burn record's rules that do not depend on where it is kept, written
// once for both stores (the SQLite journal and the PostgreSQL pool): which
// states hold a value and which holder is named first, the conflict a
// held value gives and its refusal text, and the order recovery keeps
// (the station settles before anything is committed). A void's checks and
// choice are in void_choice.h. The SQL each store runs stays in the store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "record/burn_journal.h"

namespace velk::record {

// A refusal: the journal's result and what the store's Detail() says.
struct Refusal {
  int result = kJournalOk;
  std::string why;
};

// Reserved, burned and in-doubt attempts hold their values.
bool HoldsValues(AttemptState state);

// The form in which the record compares holders of a value of an item of
// kind ("mac", "char"; empty is "char"): for a MAC, its twelve digits in
// upper case without separators (MacRecordKey), so that one address in
// several spellings is one value; any other value exactly as written. The
// unit still gets the value as its source spells it; only comparisons use
// this form.
std::string ValueKey(const std::string& kind, const std::string& value);

// Whether a value recorded as held, in an attempt whose state holds values,
// keeps asked (the same item, value and kind) from another attempt: it does
// when their keys (ValueKey) are equal, unless both are shared. A counting
// value is thus refused a value that units already have as a shared one (a
// counter unticked, burned, then ticked again), and a shared value one that
// a counting burn holds; shared values never keep each other.
bool KeepsFrom(const ItemValue& held, const ItemValue& asked);

// Which holder to name first: a burn before a doubt before a reservation
// (higher first); 0 for a state that holds nothing.
int HoldRank(AttemptState state);

// The conflict naming attempt id (in state, started at startTime, ended at
// endTime, on devicePath) as the holder of item's value: its time is when
// it was burned, else when it started.
Conflict HeldBy(const std::string& item, const std::string& value, std::int64_t id,
                AttemptState state, const std::string& startTime, const std::string& endTime,
                const std::string& devicePath);

// Reserve's refusal of a value held by another attempt: kJournalDuplicate,
// with conflict (when not null) set to held.
Refusal RefuseHeldValue(const Conflict& held, Conflict* conflict);

// Reserve's refusal of one item given the same value twice in one attempt.
Refusal RefuseValueTwice(const ItemValue& v, Conflict* conflict);

// Complete's refusals: kJournalNotFound for an id no attempt has, and
// kJournalNotReserved for an attempt already completed (its state named
// as the store keeps it).
Refusal RefuseNoAttempt(std::int64_t id);
Refusal RefuseNotReserved(std::int64_t id, const std::string& state);
// kJournalNotReserved for an attempt still reserved, but by another
// database login (a store that keeps logins: the pool).
Refusal RefuseReservedByOther(std::int64_t id, const std::string& login);

// Recovery's order for the attempts a store has just put in doubt (not
// yet committed): settle (when given) runs first, and a non-zero result of
// it is returned without commit, so that the store keeps them reserved;
// otherwise commit runs. inDoubt gets found either way, unless commit
// fails.
int SettleThenCommit(const RecoverySettle& settle, std::vector<BurnAttempt>& found,
                     std::vector<BurnAttempt>& inDoubt, const std::function<int()>& commit);

}  // namespace velk::record
