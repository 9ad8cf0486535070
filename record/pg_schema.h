// The pool's layout in its PostgreSQL database: every table lives in the
// schema "velk", and velk.schema_version holds the layout's version. The
// station creates the layout in an empty database and brings an older one
// up to its own version; a newer one it leaves alone. docs/pool-schema.md
// describes the tables.
#pragma once

#include <string>

#include "record/pg_connection.h"

namespace velk::record::pg {

// The layout version this station writes.
inline constexpr int kPoolSchemaVersion = 1;

// Creates or upgrades the layout in one transaction, serialised with every
// other station doing the same by an advisory lock. Returns 0 (kJournalOk),
// kJournalNewerSchema, or kJournalUnreachable / kJournalCannotWrite with
// why set.
int UpgradePoolSchema(Connection& connection, std::string& why);

}  // namespace velk::record::pg
