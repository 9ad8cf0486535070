#include "ui/qt/qt_window.h"

namespace velk::ui {

// Placeholder until the Qt window lands.
bool QtDisplayAvailable() { return false; }

std::unique_ptr<Window> CreateQtWindow(int&, char**) { return nullptr; }

}  // namespace velk::ui
