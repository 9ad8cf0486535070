// The pool's layout in its PostgreSQL database: every table lives in the
// schema "velk", and velk.schema_version holds the layout's version. The
// station creates the layout in an empty database and brings an older one
// up to its own version; a newer one it leaves alone. docs/pool-schema.md
// describes the tables.
#pragma once

#include <string>

#include "record/pg/pg_connection.h"
#include "record/pool_journal.h"

namespace velk::record::pg {

using record::kPoolSchemaVersion;

// Creates or upgrades the layout in one transaction, serialised with every
// other station doing the same by an advisory lock. Returns 0 (kJournalOk),
// kJournalNewerSchema, or kJournalUnreachable / kJournalCannotWrite with
// why set.
// A login that may not lay out an older layout is refused with
// kJournalCannotWrite and why naming the tool that does (the owner's
// VelkSN --pool-layout). Every layout ends by granting the group roles
// velk_station and velk_supervisor their rights (pg_functions.h).
int UpgradePoolSchema(Connection& connection, std::string& why);
// The same up to layout target at most (an older layout, for upgrade tests).
int UpgradePoolSchemaTo(Connection& connection, int target, std::string& why);

// The owner's layout: UpgradePoolSchema, then the grants applied again
// even when the layout was current (a role made since gets its rights).
int LayOutPool(Connection& connection, std::string& why);

}  // namespace velk::record::pg
