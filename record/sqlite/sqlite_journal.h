// The station's burn record: an SQLite database file (WAL; every commit
// synchronous but a burn's completion, which the next one takes to the
// disk) kept beside the program.
#pragma once

#include <memory>
#include <string>

#include "record/burn_journal.h"

namespace velk::record {

struct SqliteOptions {
  bool create = true;        // false: a missing file is kJournalCannotOpen
  int busyTimeoutMs = 5000;  // how long to wait for another process's write
};

// Opens (or creates) the journal database at path (a native path), checks
// that it can be written, and creates or upgrades its layout. Returns 0 with
// journal set; otherwise journal is null, the result says why
// (kJournalCannotOpen, kJournalCannotWrite, kJournalBusy,
// kJournalNewerSchema, kJournalDamaged) and detail (UTF-8) names the file
// and what the database said.
int OpenSqliteJournal(const std::string& path, const SqliteOptions& options,
                      std::unique_ptr<BurnJournal>& journal, std::string& detail);

}  // namespace velk::record
