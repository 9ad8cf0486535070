// The Win32 window of the station: dialog 102 from the program's resources
// (ui/win32/main_dialog.rc), driven by the system's dialog manager.
#pragma once

#include <memory>

#include "ui/window.h"

namespace velk::ui {

// Creates the window (hidden until RunModal shows it). Null, with problem
// set to a sentence, when the dialog cannot be created (its resource is
// missing from the program, or the system refused the window).
std::unique_ptr<Window> CreateWin32Window(std::string& problem);

}  // namespace velk::ui
