// Where a tool run of VelkSN goes: the label tools, the shared ID pool when
// velkids.ini names one, or the station folder's own velkjournal.db. Each
// of them is a module of its own; only this one knows all three.
#pragma once

#include <cstdio>

#include "app/command_line.h"

namespace velk {

// Runs the tool options ask for, printing to out (results) and err
// (failures). Returns the exit status: 0 done; 1 no attempt holds the value
// (find) or none can be voided; 3 the record or the export file cannot be
// opened, read or written, or the export file is one of the station's own.
int RunJournalTool(const StationOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velk
