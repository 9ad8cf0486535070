// VelkSN's label tools (--label-reprint, --label-test), which run instead
// of the station, and where the [label] section's files are.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>

#include "app/command_line.h"
#include "config/label_settings.h"
#include "label/label_values.h"

namespace velk {

struct StationConfig;
namespace record {
class BurnJournal;
}

// Opens the burn record a tool run uses; kExitDone (0), or the exit status
// with err told why.
using RecordOpener = std::function<int(std::unique_ptr<record::BurnJournal>& journal)>;

// The sample values of the station's test label: config's
// (label::SampleValues), and on a gang station (a [slots] section in the
// velkids.ini at iniPath) the longest slot name as the slot.
label::LabelValues StationSampleValues(const StationConfig& config, const std::string& station,
                                       const char* iniPath);

// settings with its template and a file: printer's folder taken from the
// station folder when they are relative.
LabelSettings PlaceLabelSettings(LabelSettings settings);

// Runs --label-reprint (on the record openRecord opens) or --label-test,
// printing to out (results) and err (failures). Returns 0 printed; 1 no
// burned attempt holds the value, or several do; 3 no labels are set up,
// the template or printer is refused, the record cannot be read or
// written, or the printer did not take it.
int RunLabelTool(const StationOptions& options, const RecordOpener& openRecord, std::FILE* out,
                 std::FILE* err);

}  // namespace velk
