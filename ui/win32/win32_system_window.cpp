#include "ui/system_window.h"
#include "ui/win32/win32_window.h"

namespace velk::ui {

// The Win32 window takes no options from the arguments, and once created
// it cannot fail to start.
std::unique_ptr<Window> CreateSystemWindow(int&, char**, std::string& problem,
                                           const NoWindowTextFn&) {
  return CreateWin32Window(problem);
}

}  // namespace velk::ui
