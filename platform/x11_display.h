// A look at an X display before a window toolkit opens it: Qt's X11
// plug-in ends the process with an abort when its display cannot be opened.
// Only the Qt window links it, so the station's other programs need no X
// library.
#pragma once

#include <string>

namespace plat {

// Connects to the X display named display (in DISPLAY's form, such as ":0"
// or "host:1.0") the way Qt's plug-in will, the server's greeting and the
// authorisation included, and disconnects at once. Returns true when the
// server accepted this process; false with problem set to a sentence naming
// the display and what went wrong.
bool X11DisplayReachable(const std::string& display, std::string& problem);

}  // namespace plat
