// The two Qt objects behind the station's dialog: the dialog widget, which
// turns the close request and the keys nobody took into commands, and the
// event filter that runs the keyboard filter ahead of every control.
#pragma once

#include <QDialog>
#include <functional>

class QKeyEvent;

namespace velk::ui::qt {

// The close request and every key press the filter and the controls leave
// alone are handled as the dialog framework does: the close request and
// Escape are the cancel command (2), Enter is the command of the focused
// push button, else the OK command (1). Nothing closes the window by itself.
class StationDialog final : public QDialog {
 public:
  // command runs a command; idOf gives the control id of a widget (0: none).
  StationDialog(std::function<void(int)> command, std::function<int(const QObject*)> idOf);

  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void(int)> command_;
  std::function<int(const QObject*)> idOf_;
};

// Hands every key press of the objects it is installed on to filter before
// they see it; filter returns true when the press goes no further.
class KeyFilter final : public QObject {
 public:
  explicit KeyFilter(std::function<bool(QObject*, const QKeyEvent&)> filter);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool(QObject*, const QKeyEvent&)> filter_;
};

}  // namespace velk::ui::qt
