// Loading values into the pool: one transaction for the whole import, the
// values sent in pages, each value taken at most once per item.
#pragma once

#include <string>

#include "record/pg/pg_connection.h"
#include "record/pool_journal.h"

namespace velk::record::pg {

// What ImportValues returns for a statement that failed.
inline constexpr int kImportStatementFailed = -1;

// Adds import's values of import.item as free, in their order, stamped with
// now; fills report (values already in the pool for the item are refused
// and listed, values repeated in the import added once). Returns 0,
// kJournalBadArgument (an empty value: nothing added), or
// kImportStatementFailed with failed holding the statement's result
// (nothing added).
int ImportValues(Connection& connection, const PoolImport& import, const std::string& now,
                 PoolImportReport& report, Result& failed);

}  // namespace velk::record::pg
