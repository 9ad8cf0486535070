// VelkSN's tools for the shared ID pool: --pool-import, --pool-status and
// --pool-release, and the burn-record tools run against the pool.
#pragma once

#include <cstdio>
#include <string>

#include "app/command_line.h"

namespace velk {

bool IsPoolTool(JournalTool tool);

// The pool option of the velkids.ini beside the program (UTF-8), empty when
// none is set. False, with the reason on err, when the program folder's
// path does not fit.
bool PoolOption(std::string& conninfo, std::FILE* err);

// Runs the tool options ask for against the pool conninfo names. Returns
// the tools' exit status (journal_print.h).
int RunPoolTool(const StationOptions& options, const std::string& conninfo, std::FILE* out,
                std::FILE* err);

}  // namespace velk
