/*
 * Joins the system-neutral factory to the Qt one; argc stays a reference because QApplication may
 * change it.
 */
#include "ui/qt/qt_window.h"
#include "ui/system_window.h"

namespace velk::ui {

std::unique_ptr<Window> CreateSystemWindow(int& argc, char** argv, std::string& problem,
                                           const NoWindowTextFn& noWindowText) {
  return CreateQtWindow(argc, argv, problem, noWindowText);
}

}  // namespace velk::ui
