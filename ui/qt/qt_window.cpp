#include "ui/qt/qt_window.h"

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/x11_display.h"
#include "ui/qt/qt_station_window.h"

namespace velk::ui {
namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The value of a Qt option given as "-name VALUE" or "--name VALUE"; empty
// when absent.
std::string QtOption(int argc, char** argv, const char* name) {
  std::string value;
  for (int i = 1; i + 1 < argc; ++i) {
    const char* a = argv[i];
    if (a[0] == '-' && a[1] == '-') ++a;
    if (a[0] == '-' && std::strcmp(a + 1, name) == 0) value = argv[i + 1];
  }
  return value;
}

// Whether Qt can open the named platform plug-in ("name" or "name:options");
// an X display's connection stays in hold.
bool PlatformUsable(QString name, const std::string& xDisplay, ::plat::X11DisplayHold& hold,
                    std::string& problem) {
  name = name.section(QChar(u':'), 0, 0).trimmed();
  if (name.isEmpty()) return false;
  if (name == QLatin1String("xcb")) {
    if (xDisplay.empty()) {
      problem = "there is no X display to show the station window on (DISPLAY is not set)";
      return false;
    }
    return hold.Open(xDisplay, problem);
  }
  if (name.startsWith(QLatin1String("wayland"))) {
    if (Variable("WAYLAND_DISPLAY").empty()) {
      problem =
          "there is no Wayland display to show the station window on "
          "(WAYLAND_DISPLAY is not set)";
      return false;
    }
    return true;
  }
  return true;
}

// While the QApplication is made: a fatal message from Qt (its platform
// could not start) ends the process with exit code 2 and the station's
// advice instead of an abort. Other messages go where they went before.
QtMessageHandler g_previousHandler = nullptr;
const NoWindowTextFn* g_noWindowText = nullptr;

void StartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (g_previousHandler != nullptr) {
      g_previousHandler(type, context, message);
    } else {
      std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    }
    return;
  }
  const std::string text =
      (*g_noWindowText)("Qt could not start its window system on this display");
  std::fputs(text.c_str(), stderr);
  std::fflush(nullptr);
  std::_Exit(2);
}

// QtDisplayAvailable, an X display's connection kept in hold.
bool DisplayAvailable(int argc, char** argv, ::plat::X11DisplayHold& hold, std::string& problem) {
  std::string xDisplay = QtOption(argc, argv, "display");
  if (xDisplay.empty()) xDisplay = Variable("DISPLAY");
  std::string platforms = QtOption(argc, argv, "platform");
  if (platforms.empty()) platforms = Variable("QT_QPA_PLATFORM");
  if (platforms.empty()) {
    if (!xDisplay.empty()) return PlatformUsable(QStringLiteral("xcb"), xDisplay, hold, problem);
    if (!Variable("WAYLAND_DISPLAY").empty()) return true;
    problem =
        "there is no display to show the station window on (neither DISPLAY nor "
        "WAYLAND_DISPLAY is set)";
    return false;
  }
  // A list names the plug-ins to try in order; every one's problem is told.
  std::string all;
  for (const QString& name : QString::fromLocal8Bit(platforms.c_str()).split(QChar(u';'))) {
    std::string why;
    if (PlatformUsable(name, xDisplay, hold, why)) return true;
    if (!why.empty()) all += (all.empty() ? "" : "; ") + why;
  }
  problem = all.empty() ? "no window platform is named (\"" + platforms + "\")" : all;
  return false;
}

}  // namespace

bool QtDisplayAvailable(int argc, char** argv, std::string& problem) {
  ::plat::X11DisplayHold hold;
  return DisplayAvailable(argc, argv, hold, problem);
}

std::unique_ptr<Window> CreateQtWindow(int& argc, char** argv, std::string& problem,
                                       const NoWindowTextFn& noWindowText) {
  // The look's connection stays until Qt has its own: the X server must
  // not reset in between for want of clients.
  ::plat::X11DisplayHold hold;
  if (!DisplayAvailable(argc, argv, hold, problem)) return nullptr;
  std::unique_ptr<QApplication> app;
  if (!QCoreApplication::instance()) {
    g_noWindowText = &noWindowText;
    g_previousHandler = qInstallMessageHandler(StartUpMessage);
    app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    g_noWindowText = nullptr;
  }
  auto window = std::make_unique<qt::QtStationWindow>(std::move(app));
  window->CloseOnStopSignals();
  return window;
}

}  // namespace velk::ui
