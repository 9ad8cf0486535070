// VelkSN's command line.
#pragma once

#include <string>

namespace velk {

struct StationOptions {
  bool headless = false;
  bool simulate = false;
  bool help = false;
};

// Reads the options. Returns true with options set; false with error set
// for an option VelkSN does not know. With passUnknown (the Qt window takes
// its own options), unknown arguments are left for the window instead.
bool ParseStationOptions(int argc, char** argv, bool passUnknown, StationOptions& options,
                         std::string& error);

// Whether the arguments ask for the headless window (decided before the
// window, which may take arguments of its own, is made).
bool WantsHeadless(int argc, char** argv);

// The --help text.
const char* StationHelpText();

// What to say when the window cannot be shown: displayMissing when no
// display is configured at all.
std::string NoWindowText(bool displayMissing);

}  // namespace velk
