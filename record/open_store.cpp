/*
 * Passes each opening straight to the SQLite store and returns its result unchanged; the one
 * choice made here is that create travels in SqliteOptions, while a reader takes no options.
 */
#include "record/open_store.h"

#include "record/sqlite/sqlite_journal.h"
#include "record/sqlite/sqlite_reader.h"

namespace velk::record {

int OpenJournalFile(const std::string& path, bool create, std::unique_ptr<BurnJournal>& journal,
                    std::string& detail) {
  SqliteOptions options;
  options.create = create;
  return OpenSqliteJournal(path, options, journal, detail);
}

int OpenJournalReader(const std::string& path, std::unique_ptr<StoreReader>& reader,
                      std::string& detail) {
  return OpenSqliteReader(path, reader, detail);
}

}  // namespace velk::record
