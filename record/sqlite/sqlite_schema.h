// The layout of the journal database and its upgrade from older layouts.
#pragma once

#include <sqlite3.h>

#include <string>

namespace velk::record {

// The layout this station writes; kept in the database's user_version.
inline constexpr int kSchemaVersion = 7;

// Creates the tables of a new database, or brings an older layout up to
// kSchemaVersion, in one write transaction (a failure leaves the file as it
// was). Returns 0, kJournalNewerSchema for a layout newer than this
// station's (left untouched), or the journal result of the failure, with
// detail set to what the database said.
int UpgradeSchema(sqlite3* db, std::string& detail);

}  // namespace velk::record
