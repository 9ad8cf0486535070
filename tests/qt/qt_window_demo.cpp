// Shows the Qt window with the test stand-in for the station's dialog, for
// screenshots and for a look by hand.
//   velk-qt-window-demo [--rows scan|list] [--seconds N] [NAME...]
// With no NAME the input panel stays empty. The log tells the dialog font's
// base units. --seconds ends the window after N seconds.
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/qt/test_handler.h"
#include "ui/qt/qt_window.h"

using namespace velk::ui;

int main(int argc, char** argv) {
  test::RowMode mode = test::RowMode::kScan;
  int seconds = 0;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      mode = std::strcmp(argv[++i], "list") == 0 ? test::RowMode::kListFile : test::RowMode::kScan;
    } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else {
      names.emplace_back(argv[i]);
    }
  }
  int qtArgc = 1;
  const NoWindowTextFn noWindow = [](const std::string& problem) {
    return problem + "; set DISPLAY, or QT_QPA_PLATFORM=offscreen\n";
  };
  std::string problem;
  std::unique_ptr<Window> window = CreateQtWindow(qtArgc, argv, problem, noWindow);
  if (!window) {
    std::fputs(noWindow(problem).c_str(), stderr);
    return 2;
  }
  test::TestHandler handler(*window);
  handler.mode = mode;
  handler.rowNames = names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    handler.rowTexts.push_back("C:\\ids\\" + names[i] + ".ids");
  }
  const Rect base = window->MapDialogRect(Rect{0, 0, 4, 8});
  handler.startupLog = {
      {"base units x=" + std::to_string(base.right) + " y=" + std::to_string(base.bottom),
       window->WindowTextColour()}};
  if (seconds > 0) {
    QTimer::singleShot(seconds * 1000, [&] { window->EndDialog(0); });
  }
  return window->RunModal(handler);
}
