// The Qt 6 Widgets window of the station.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/system_window.h"
#include "ui/window.h"

namespace velk::ui {

// Whether a display the Qt window can open on is available. The platform
// plug-ins Qt will try come from the arguments (-platform NAME), else
// QT_QPA_PLATFORM (a list tried in order), else the environment's display:
// X11 needs its display (-display NAME, else DISPLAY) to accept this
// process, which is tried here; Wayland needs WAYLAND_DISPLAY; offscreen,
// minimal and any other plug-in named on purpose need nothing. False with
// problem set to a sentence (without "VelkSN: ") saying why not.
bool QtDisplayAvailable(int argc, char** argv, std::string& problem);

// Creates the Qt window (and the process's QApplication from argc/argv on
// first use; the window then owns it and destroys it last, so argc and argv
// must outlive the window). Null, with problem set, when no display is
// available. Should Qt still fail to start its platform (a plug-in that
// cannot be loaded, a display gone in the meantime), the process prints
// noWindowText's text and ends with exit code 2 instead of aborting. SIGINT
// and SIGTERM close the window as its Close button does.
std::unique_ptr<Window> CreateQtWindow(int& argc, char** argv, std::string& problem,
                                       const NoWindowTextFn& noWindowText);

}  // namespace velk::ui
