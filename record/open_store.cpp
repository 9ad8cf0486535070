#include "record/open_store.h"

#include "record/sqlite/sqlite_journal.h"

namespace velk::record {

int OpenJournalFile(const std::string& path, bool create, std::unique_ptr<BurnJournal>& journal,
                    std::string& detail) {
  SqliteOptions options;
  options.create = create;
  return OpenSqliteJournal(path, options, journal, detail);
}

}  // namespace velk::record
