#include "app/record_tools.h"

#include "app/journal_print.h"
#include "app/journal_tools.h"
#include "app/label_tools.h"
#include "app/pool_tools.h"

#include <memory>
#include <string>
#include <utility>

#include "record/burn_journal.h"
#include "record/pool_journal.h"

namespace velk {
namespace {

// The record the station keeps: the pool conninfo names, or without one
// the station folder's own journal.
int OpenRecord(const std::string& conninfo, std::unique_ptr<record::BurnJournal>& journal,
               std::FILE* err) {
  if (conninfo.empty()) return OpenLocalJournal(journal, err);
  std::unique_ptr<record::PoolJournal> pool;
  std::string detail;
  const int opened = record::OpenPoolJournal(conninfo, pool, detail);
  if (opened != record::kJournalOk) return Failed(err, opened, detail);
  journal = std::move(pool);
  return kExitDone;
}

}  // namespace

int RunJournalTool(const StationOptions& options, std::FILE* out, std::FILE* err) {
  std::string conninfo;
  if (options.journalTool == JournalTool::kLabelReprint ||
      options.journalTool == JournalTool::kLabelTest) {
    return RunLabelTool(
        options,
        [&conninfo, err](std::unique_ptr<record::BurnJournal>& journal) {
          if (!PoolOption(conninfo, err)) return kExitJournal;
          return OpenRecord(conninfo, journal, err);
        },
        out, err);
  }
  if (!PoolOption(conninfo, err)) return kExitJournal;
  if (!conninfo.empty()) return RunPoolTool(options, conninfo, out, err);
  if (IsPoolTool(options.journalTool)) {
    std::fputs(
        "VelkSN: no ID pool is set up: the station's velkids.ini has no pool=... "
        "in its option section\n",
        err);
    return kExitJournal;
  }
  std::unique_ptr<record::BurnJournal> journal;
  if (const int opened = OpenRecord(conninfo, journal, err); opened != kExitDone) return opened;
  return RunRecordTool(*journal, options, out, err);
}

}  // namespace velk
