// Why the pool refused a burn's reservation, and who holds the value it
// wanted: the pool's own refusals (no free value left, another kind, a
// shared value held) and the unique indexes' (a value another attempt
// holds, or one given twice), with the conflict that names the holder.
// The caller turns a failed statement into the journal's result.
#pragma once

#include <string>
#include <vector>

#include "record/burn_journal.h"
#include "record/journal_rules.h"
#include "record/pg/pg_connection.h"

namespace velk::record::pg {

// RefuseReserve's results besides the journal's: a statement it ran
// failed (failed holds its result), or the reservation failed in a way
// that is no refusal (the caller reports it as the failure it is).
inline constexpr int kRefusalStatementFailed = -1;
inline constexpr int kNoRefusal = -2;

// Reserve's refusal once the reservation statement of items failed with
// refused: kJournalPoolUsedUp, kJournalKindMismatch, kJournalDuplicate or
// kJournalBusy, with why, and conflict (when not null) set as Reserve
// says; or kRefusalStatementFailed, or kNoRefusal.
Refusal RefuseReserve(Connection& connection, const Result& refused,
                      const std::vector<ItemValue>& items, Conflict* conflict, Result& failed);

}  // namespace velk::record::pg
