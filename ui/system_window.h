// The window of the system the station runs on: the Qt window on Linux,
// the Win32 window on Windows. The build links the one for its target.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ui/window.h"

namespace velk::ui {

// What the process prints on its error output when the window cannot be
// shown, given the problem's sentence.
using NoWindowTextFn = std::function<std::string(const std::string& problem)>;

// Creates the system's window from the program's arguments (a window
// system may take options of its own from them; argc and argv must then
// outlive the window). Null, with problem set to a sentence (without
// "VelkSN: "), when no window can be shown; a window system that fails
// later, while starting, prints noWindowText's text and ends the process
// with exit code 2.
std::unique_ptr<Window> CreateSystemWindow(int& argc, char** argv, std::string& problem,
                                           const NoWindowTextFn& noWindowText);

}  // namespace velk::ui
