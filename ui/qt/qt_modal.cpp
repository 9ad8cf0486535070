/*
 * Shows message boxes and the file-open dialog, or answers them from queues without showing
 * anything. Both entry points first record what was asked, then take a queued answer if there is
 * one, and only otherwise build a Qt dialog and block until it ends. The queues and records live
 * in one object shared by all callers, which has no lock, so every call belongs on the GUI thread.
 */
#include "ui/qt/qt_modal.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <deque>

#include "ui/qt/qt_text.h"
#include "ui/message_box_flags.h"

namespace velk::ui::qt {
namespace {

struct ButtonText {
  int answer;
  const char* english;
  const char* chinese;
};

// The ampersand marks the mnemonic letter. The Chinese labels add a Latin letter in brackets for
// it.
constexpr std::array kButtonTexts{
    ButtonText{kAnswerOk, "OK", "确定"},
    ButtonText{kAnswerCancel, "Cancel", "取消"},
    ButtonText{kAnswerAbort, "&Abort", "中止(&A)"},
    ButtonText{kAnswerRetry, "&Retry", "重试(&R)"},
    ButtonText{kAnswerIgnore, "&Ignore", "忽略(&I)"},
    ButtonText{kAnswerYes, "&Yes", "是(&Y)"},
    ButtonText{kAnswerNo, "&No", "否(&N)"},
    ButtonText{kAnswerTryAgain, "&Try Again", "重试(&T)"},
    ButtonText{kAnswerContinue, "&Continue", "继续(&C)"},
};

// The language is looked up on each call from the default locale. An answer missing from the table
// shows its number instead of a blank button.
QString ButtonLabel(int answer) {
  const bool chinese = QLocale().language() == QLocale::Chinese;
  for (const ButtonText& b : kButtonTexts) {
    if (b.answer == answer) return QString::fromUtf8(chinese ? b.chinese : b.english);
  }
  return QString::number(answer);
}

QMessageBox::Icon IconOf(BoxIcon icon) {
  switch (icon) {
    case BoxIcon::kError:
      return QMessageBox::Critical;
    case BoxIcon::kQuestion:
      return QMessageBox::Question;
    case BoxIcon::kWarning:
      return QMessageBox::Warning;
    case BoxIcon::kInformation:
      return QMessageBox::Information;
    case BoxIcon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

// chosen keeps a queued cancel apart from a queued path, since a cancel is stored with an empty
// path.
struct FileAnswer {
  bool chosen;
  QString path;
};

struct Seam {
  std::deque<int> answers;
  std::deque<FileAnswer> paths;
  std::vector<MessageBoxShown> shown;
  QStringList lastFilters;
};

constexpr std::size_t kShownKept = 64;

Seam& TheSeam() {
  static Seam seam;
  return seam;
}

}  // namespace

int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned flags) {
  Seam& seam = TheSeam();
  // Only the latest boxes are kept: a station runs for days.
  if (seam.shown.size() >= kShownKept) seam.shown.erase(seam.shown.begin());
  // Recording comes before the queue is looked at, so boxes answered either way appear in the
  // record.
  seam.shown.push_back(MessageBoxShown{text, caption, flags});
  if (!seam.answers.empty()) {
    const int answer = seam.answers.front();
    seam.answers.pop_front();
    return answer;
  }

  const MessageBoxLayout layout = DecodeMessageBoxFlags(flags);
  QMessageBox box(parent);
  // Plain text keeps Qt from reading a message that contains tag-like characters as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setText(CrLfToLf(text));
  box.setWindowTitle(caption);
  box.setIcon(IconOf(layout.icon));

  // Every button takes the same role so the box keeps the framework's order.
  std::array<QPushButton*, 3> buttons{};
  for (int i = 0; i < layout.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    buttons[at] = box.addButton(ButtonLabel(layout.answers[at]), QMessageBox::ActionRole);
  }
  // Without an escape button Escape and the close button do nothing.
  if (layout.escapeIndex >= 0) {
    box.setEscapeButton(buttons[static_cast<std::size_t>(layout.escapeIndex)]);
  }
  box.setDefaultButton(buttons[static_cast<std::size_t>(layout.defaultIndex)]);

  box.exec();
  for (int i = 0; i < layout.count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (box.clickedButton() == buttons[at]) return layout.answers[at];
  }
  // The box can end without a clicked button, for instance through reject(); then no button
  // matches and the default answer is returned.
  return layout.DefaultAnswer();
}

QStringList NameFiltersOf(const QString& filter) {
  QStringList result;
  const QStringList fields = filter.split(QChar(u'|'));
  // Fields are read in pairs, and a last name without patterns is dropped.
  // "Text|*.txt;*.log|All|*.*||" gives "Text (*.txt *.log)" and "All (*)".
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    const QString name = fields[i].trimmed();
    if (name.isEmpty()) break;  // "||" ends the list
    QStringList patterns;
    for (const QString& p : fields[i + 1].split(QChar(u';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) continue;
      // As a plain wildcard "*.*" would leave out names without a dot.
      patterns.append(pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) continue;
    result.append(name + QStringLiteral(" (") + patterns.join(QChar(u' ')) + QChar(u')'));
  }
  return result;
}

std::optional<QString> ShowOpenFileDialog(QWidget* parent, const QString& filter) {
  Seam& seam = TheSeam();
  // The filters are stored before the queue is checked, so LastFileDialogFilters also covers
  // dialogs that were never shown.
  seam.lastFilters = NameFiltersOf(filter);
  if (!seam.paths.empty()) {
    const FileAnswer answer = seam.paths.front();
    seam.paths.pop_front();
    if (!answer.chosen) return std::nullopt;
    return answer.path;
  }
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The names already show their patterns, as the framework's do.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  if (!seam.lastFilters.isEmpty()) dialog.setNameFilters(seam.lastFilters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

void AnswerNextMessageBox(int answer) { TheSeam().answers.push_back(answer); }

void AnswerNextFileDialog(std::optional<QString> path) {
  TheSeam().paths.push_back(FileAnswer{path.has_value(), path.value_or(QString())});
}

std::vector<MessageBoxShown> TakeShownMessageBoxes() {
  std::vector<MessageBoxShown> shown;
  // The swap hands over the record and leaves an empty one behind in one step.
  shown.swap(TheSeam().shown);
  return shown;
}

QStringList LastFileDialogFilters() { return TheSeam().lastFilters; }

}  // namespace velk::ui::qt
