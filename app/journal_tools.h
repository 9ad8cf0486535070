// VelkSN's burn-record tools (--journal-export, --journal-find,
// --journal-void, --journal-status): they work on velkjournal.db beside the
// program, or on the shared ID pool when velkids.ini names one, without a
// window and without a station. The pool's own tools are in pool_tools.h.
#pragma once

#include <cstdio>
#include <memory>

#include "app/command_line.h"

namespace velk {

// Runs the tool options ask for, printing to out (results) and err
// (failures). Returns the exit status: 0 done; 1 no attempt holds the value
// (find) or none can be voided; 3 the record or the export file cannot be
// opened, read or written, or the export file is one of the station's own.
int RunJournalTool(const StationOptions& options, std::FILE* out, std::FILE* err);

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
