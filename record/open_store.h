// Opening the record's stores from outside their folders. The journal file
// (the SQLite store) opens here; the shared ID pool (the PostgreSQL store)
// through OpenPoolJournal, declared with its interface in pool_journal.h
// and defined by that store, or by its stand-in in a build without it.
// open_store.cpp is the one file outside record/sqlite/ and record/pg/ that
// includes their headers.
#pragma once

#include <memory>
#include <string>

#include "record/burn_journal.h"
#include "record/pool_journal.h"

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

}  // namespace velk::record
