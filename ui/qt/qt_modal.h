// The Qt window's modal boxes: the message box with the framework's flags and
// answers, and the file-open dialog with the framework's filter string. Tests
// answer them through a seam instead of clicking (a box answered that way is
// not shown, but it is recorded).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QWidget;

namespace velk::ui::qt {

// Shows a modal message box over parent: flags select the buttons (low four
// bits), the icon (next four) and the default button (next four). Returns
// the answer of the button chosen; closing the box answers what Escape
// would (Cancel, or OK in an OK-only box).
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags);

// The framework's filter string ("name|patterns|name|patterns||", patterns
// separated by ';') as Qt name filters ("name (pattern pattern)"). "*.*"
// matches every file, as it does there.
QStringList NameFiltersOf(const QString& filter);

// The modal file-open dialog for an existing file. Returns the chosen path,
// or nothing when the operator cancelled.
std::optional<QString> ShowOpenFileDialog(QWidget* parent, const QString& filter);

// The seam for tests.
struct MessageBoxShown {
  QString text;
  QString caption;
  unsigned flags = 0;
};
// The next message box returns answer without being shown (answers queue up
// in order).
void AnswerNextMessageBox(int answer);
// The next file dialog returns path (nothing: cancelled) without being shown.
void AnswerNextFileDialog(std::optional<QString> path);
// The message boxes asked for since the last call (the latest 64), answered
// by the seam or not; clears the record.
std::vector<MessageBoxShown> TakeShownMessageBoxes();
// The name filters of the last file dialog asked for.
QStringList LastFileDialogFilters();

}  // namespace velk::ui::qt
