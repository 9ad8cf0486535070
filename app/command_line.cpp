#include "app/command_line.h"

#include <cstring>

namespace velk {

bool ParseStationOptions(int argc, char** argv, bool passUnknown, StationOptions& options,
                         std::string& error) {
  options = StationOptions{};
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--headless") == 0) {
      options.headless = true;
    } else if (std::strcmp(a, "--simulate") == 0) {
      options.simulate = true;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      options.help = true;
    } else if (!passUnknown) {
      error = std::string("unknown argument '") + a + "'";
      return false;
    }
  }
  return true;
}

bool WantsHeadless(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--headless") == 0) return true;
  }
  return false;
}

const char* StationHelpText() {
  return R"(Usage: VelkSN [--headless] [--simulate] [QT-OPTION]...
The station that burns serial numbers, MAC addresses and other per-device
values into devices attached in their burn mode, and reads them back. It
keeps its configuration (velkids.ini), optional language file (velksn.lan)
and components beside the program file.

Options:
  --headless   run without a window: operator commands are read from standard
               input, and what the window would show is printed on standard
               output (see below)
  --simulate   also watch simulated devices (velk-devsim); the same as
               VELKSN_SIMULATION=1
  --help       show this text
Other arguments go to the Qt window (for example -platform offscreen).

Environment:
  VELKSN_SIMULATION=1         watch simulated devices as well as USB ones
  VELKSN_SIM_DIR              the simulator folder (default
                              $XDG_RUNTIME_DIR/velksn-sim)
  VELKSN_CODEPAGE             force the station's code page (936, 65001, ...);
                              otherwise the locale's character set decides
  VELKSN_TRANSFER_TIMEOUT_MS  the longest a device transfer may take (5000)
  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window opens

Headless commands, one a line (ROW counts the input rows from 1):
  burn, read              click the burn or the read button
  clear                   clear the message log
  write-mode, read-mode   choose the operating mode
  auto on|off             automatic operation on a device's arrival
  noread on|off           set the no-read flag
  type ROW TEXT           put TEXT into the value field of row ROW
  enter ROW               press Enter in the value field of row ROW
  increase ROW on|off     tick or clear the increase box of row ROW
  browse ROW PATH         choose the ID list file PATH for row ROW
  close                   close the station (settings are saved)
Empty lines and lines starting with # are passed over. A command aimed at a
hidden or disabled control or a read-only field, and an unknown or malformed
command, print "error: ..." on standard error and change nothing. The end of
input, SIGINT and SIGTERM close the station as the close button does.

Headless output, one line each (texts in UTF-8; backslash, CR, LF, tab and
other control bytes escaped as \\, \r, \n, \t, \xHH):
  ready CAPTION                    the window is up and takes commands
  log COLOUR append|replace TEXT   a message log entry; COLOUR is red, green,
                                   text or #rrggbb; replace: the log was
                                   cleared first
  log cleared                      the operator cleared the log
  box ICON BUTTONS TEXT            a message box, e.g. "box warning
                                   cancel,retry,continue ..."; the next input
                                   line answers it (ok, cancel, retry,
                                   continue); at the end of input it takes
                                   its first button
  answer BUTTON                    the answer the box took

Exit status: 0 after the station closed; 1 when a component is missing
("Load DLL Failed!!!", "Load FS DLL Failed!!!"); 2 for a bad argument or
when no window can be shown.
)";
}

std::string NoWindowText(bool displayMissing) {
  std::string text = displayMissing
                         ? "VelkSN: there is no display to show the station window on (neither "
                           "DISPLAY nor WAYLAND_DISPLAY is set).\n"
                         : "VelkSN: the station window cannot be opened on this display.\n";
  text +=
      "Run the station without a window instead:   VelkSN --headless\n"
      "(commands on standard input, messages on standard output; see VelkSN --help),\n"
      "or give it a virtual display:                xvfb-run -a VelkSN\n";
  return text;
}

}  // namespace velk
