#include "ui/qt/qt_window.h"

#include <QApplication>
#include <QString>
#include <cstdlib>

#include "ui/qt/qt_station_window.h"

namespace velk::ui {
namespace {

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Whether Qt can open the named platform plug-in ("name" or "name:options"):
// the X11 and Wayland ones need their display; offscreen, minimal and any
// other plug-in named on purpose need none.
bool PlatformUsable(QString name) {
  name = name.section(QChar(u':'), 0, 0).trimmed();
  if (name.isEmpty()) return false;
  if (name == QLatin1String("xcb")) return IsSet("DISPLAY");
  if (name.startsWith(QLatin1String("wayland"))) return IsSet("WAYLAND_DISPLAY");
  return true;
}

}  // namespace

bool QtDisplayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) {
    // A list names the plug-ins to try in order.
    for (const QString& name : QString::fromLocal8Bit(platform).split(QChar(u';'))) {
      if (PlatformUsable(name)) return true;
    }
    return false;
  }
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY");
}

std::unique_ptr<Window> CreateQtWindow(int& argc, char** argv) {
  if (!QtDisplayAvailable()) return nullptr;
  std::unique_ptr<QApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
  return std::make_unique<qt::QtStationWindow>(std::move(app));
}

}  // namespace velk::ui
