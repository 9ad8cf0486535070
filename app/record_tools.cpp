#include "app/record_tools.h"

#include "app/journal_print.h"
#include "app/journal_tools.h"
#include "app/label_tools.h"
#include "app/pool_tools.h"

#include <memory>
#include <string>

#include "record/burn_journal.h"

namespace velk {

int RunJournalTool(const StationOptions& options, std::FILE* out, std::FILE* err) {
  if (options.journalTool == JournalTool::kLabelReprint ||
      options.journalTool == JournalTool::kLabelTest) {
    return RunLabelTool(options, out, err);
  }
  std::string conninfo;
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
  if (const int opened = OpenLocalJournal(journal, err); opened != kExitDone) return opened;
  return RunRecordTool(*journal, options, out, err);
}

}  // namespace velk
