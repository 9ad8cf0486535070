// VelkSN's label tools (--label-reprint, --label-test), which run instead
// of the station, and where the [label] section's files are.
#pragma once

#include <cstdio>

#include "app/command_line.h"
#include "config/label_settings.h"

namespace velk {

// settings with its template and a file: printer's folder taken from the
// station folder when they are relative.
LabelSettings PlaceLabelSettings(LabelSettings settings);

// Runs --label-reprint or --label-test, printing to out (results) and err
// (failures). Returns 0 printed; 1 no burned attempt holds the value, or
// several do; 3 no labels are set up, the template or printer is refused,
// the record cannot be read or written, or the printer did not take it.
int RunLabelTool(const StationOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velk
