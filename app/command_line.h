// VelkSN's command line.
#pragma once

#include <string>

namespace velk {

// The burn record's tools and the shared ID pool's, which run instead of
// the station.
enum class JournalTool {
  kNone,
  kExport,
  kFind,
  kVoid,
  kStatus,
  kPoolImport,
  kPoolStatus,
  kPoolRelease,
  kPoolRecover,
  kPoolLayout,
  kPoolReleaseAll,  // --pool-release-all STATE --item ITEM
  kPoolVoidAll,     // --pool-void-all STATE --item ITEM
  kLabelReprint,
  kLabelTest
};

struct StationOptions {
  bool headless = false;
  bool simulate = false;
  bool help = false;
  bool checkDevices = false;  // --check-devices: report what is seen of the devices, then end
  std::string stationDir;     // --station-dir: the station folder; empty when not given
  JournalTool journalTool = JournalTool::kNone;
  std::string journalArgument;  // the export's or import's file, the value to find,
                                // void or release, or the station to recover
  std::string poolItem;         // --pool-import: the item the values are for
  std::string reason;           // --reason: why a value is voided or a label reprinted
  std::string item;             // --item: void or release only where this item holds the value
  bool plain = false;           // --plain: the export without the spreadsheet's safeguards
  std::string station;          // --station: the release or void of many values only of it
  bool dryRun = false;          // --dry-run: list what a release or void of many would take
  std::string since;            // --since, --until: UTC in the records' form, or empty
  std::string until;
};

// Reads the options. Returns true with options set; false with error set
// for an option VelkSN does not know, an option without its value, a time
// it cannot read, or options that do not go together. With passUnknown (the
// Qt window takes its own options), unknown arguments are left for the
// window instead, unless a journal tool is asked for.
bool ParseStationOptions(int argc, char** argv, bool passUnknown, StationOptions& options,
                         std::string& error);

// Whether the arguments ask for the headless window (decided before the
// window, which may take arguments of its own, is made).
bool WantsHeadless(int argc, char** argv);

// The --help text.
const char* StationHelpText();

// What to say when the window cannot be shown: problem (a sentence from the
// window saying why), then how to run the station instead.
std::string NoWindowText(const std::string& problem);

}  // namespace velk
