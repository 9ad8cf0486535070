// Reading attempts out of the pool's database: the attempts a condition
// selects, with their values, a page at a time so that an export of any
// length holds only one page in memory.
#pragma once

#include <string>

#include "record/burn_journal.h"
#include "record/pg/pg_connection.h"

namespace velk::record::pg {

// What EachAttempt returns for a statement that failed.
inline constexpr int kStatementFailed = -1;

// Passes every attempt that where (an SQL condition on velk.attempt's
// columns, with params as $2, $3...; $1 is taken) selects, oldest first,
// with its values, to sink. Returns 0, the sink's non-zero result,
// kJournalDamaged for an attempt in an unknown state, or kStatementFailed
// with failed holding that statement's result. withLabels adds each
// attempt's labels, read with one statement a page as its values are.
int EachAttempt(Connection& connection, const std::string& where, const Params& params,
                const AttemptSink& sink, Result& failed, bool withLabels = false);

}  // namespace velk::record::pg
