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

// The same look, with the connection kept until the object ends: an X
// server whose last client leaves resets itself and refuses connections
// meanwhile, so a toolkit that connects right after a look that was the
// server's only client (a display of the station alone) could find none.
// Keep one while the toolkit connects.
class X11DisplayHold {
 public:
  X11DisplayHold() = default;
  ~X11DisplayHold();
  X11DisplayHold(const X11DisplayHold&) = delete;
  X11DisplayHold& operator=(const X11DisplayHold&) = delete;
  // As X11DisplayReachable; a connection held before is let go first.
  bool Open(const std::string& display, std::string& problem);

 private:
  void* connection_ = nullptr;
};

}  // namespace plat
