// VelkSN's burn-record tools (--journal-export, --journal-find,
// --journal-void, --journal-status) over one burn record: velkjournal.db
// beside the program, or the shared ID pool (pool_tools.h opens it and adds
// the pool's own tools). record_tools.h chooses which record a run uses.
#pragma once

#include <cstdio>
#include <memory>

#include "app/command_line.h"

namespace velk {

namespace record {
class BurnJournal;
struct VoidRequest;
}  // namespace record

// The request of --journal-void VALUE and --pool-release VALUE alike
// (UTF-8): the value, --item and --reason as options give them, by the
// login that runs the tool.
record::VoidRequest VoidRequestOf(const StationOptions& options);

// Opens the station folder's own burn record (velkjournal.db) as it is,
// making none. Returns 0, or kExitJournal with err told why.
int OpenLocalJournal(std::unique_ptr<record::BurnJournal>& journal, std::FILE* err);

// Runs --journal-export, --journal-find, --journal-void or --journal-status
// on journal.
int RunRecordTool(record::BurnJournal& journal, const StationOptions& options, std::FILE* out,
                  std::FILE* err);

}  // namespace velk
