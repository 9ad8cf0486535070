// The Qt 6 Widgets window of the station.
#pragma once

#include <memory>

#include "ui/window.h"

namespace velk::ui {

// True when a display the Qt window can open on is available (or
// QT_QPA_PLATFORM names a platform that needs none, such as offscreen).
bool QtDisplayAvailable();

// Creates the Qt window (and the process's QApplication from argc/argv on
// first use; the window then owns it and destroys it last, so argc and argv
// must outlive the window). Null when no display is available.
std::unique_ptr<Window> CreateQtWindow(int& argc, char** argv);

}  // namespace velk::ui
