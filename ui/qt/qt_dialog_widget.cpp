/*
 * Turns the close request, Escape and Enter into command ids for a callback, and offers key
 * presses to a filter callback before the watched object sees them. The dialog does not hide or
 * close itself on these paths; whoever runs the command decides that.
 */
#include "ui/qt/qt_dialog_widget.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <utility>

#include "ui/dialog_template.h"

namespace velk::ui::qt {

StationDialog::StationDialog(std::function<void(int)> command,
                             std::function<int(const QObject*)> idOf)
    : command_(std::move(command)), idOf_(std::move(idOf)) {}

void StationDialog::reject() { command_(kIdClose); }

void StationDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  command_(kIdClose);
}

void StationDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      command_(kIdClose);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      event->accept();
      auto* button = qobject_cast<QPushButton*>(focusWidget());
      // A disabled button, a button without an id and focus on another kind of widget all fall
      // back to OK.
      const int id = button && button->isEnabled() ? idOf_(button) : 0;
      command_(id != 0 ? id : kIdOk);
      return;
    }
    default:
      QDialog::keyPressEvent(event);
  }
}

KeyFilter::KeyFilter(std::function<bool(QObject*, const QKeyEvent&)> filter)
    : filter_(std::move(filter)) {}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  return filter_(watched, static_cast<const QKeyEvent&>(*event));
}

}  // namespace velk::ui::qt
