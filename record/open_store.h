// Opening the record's stores from outside their folders: the journal file
// (the SQLite store) and the shared ID pool (the PostgreSQL store), to burn
// with or, read only, for the line's views. The pool's openings are defined
// by the PostgreSQL store's library or, in a build without it, by its
// stand-in; OpenPoolJournal is declared with the pool's interface
// (pool_journal.h). open_store.cpp is the one file outside record/sqlite/
// and record/pg/ that includes their headers.
#pragma once

#include <memory>
#include <string>

#include "record/burn_journal.h"
#include "record/pool_journal.h"
#include "record/store_reader.h"

namespace velk::record {

// Opens the journal file at path (a native path), created when missing
// unless create is false (a missing file is then kJournalCannotOpen),
// checks that it can be written, and creates or upgrades its layout.
// Returns 0 with journal set; otherwise journal is null, the result says
// why (kJournalCannotOpen, kJournalCannotWrite, kJournalBusy,
// kJournalNewerSchema, kJournalDamaged) and detail (UTF-8) names the file
// and what the database said.
int OpenJournalFile(const std::string& path, bool create, std::unique_ptr<BurnJournal>& journal,
                    std::string& detail);

// The journal file at path (a native path) to read only: never created,
// written, locked or upgraded. 0 with reader set, else kJournalCannotOpen
// (missing, unreadable) with detail naming the file and what the database
// said.
int OpenJournalReader(const std::string& path, std::unique_ptr<StoreReader>& reader,
                      std::string& detail);

// The pool that conninfo (a libpq connection string) names, to read only,
// every statement bounded to boundMs; server names it for messages
// ("db.line:5432"). A string libpq cannot read is kJournalBadArgument, one
// that holds a password kJournalPasswordInConfig, a build without the pool
// kJournalCannotOpen: reader is then null and why says so without quoting
// the string. The server is first asked at the first read.
int OpenPoolReader(const std::string& conninfo, int boundMs, std::unique_ptr<StoreReader>& reader,
                   std::string& server, std::string& why);

}  // namespace velk::record
