#include "ui/qt/qt_modal.h"

#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <array>
#include <deque>

#include "ui/qt/qt_text.h"
#include "ui/window.h"

namespace velk::ui::qt {
namespace {

// Answers the framework's boxes give besides the ones the station uses.
constexpr int kAnswerAbort = 3;
constexpr int kAnswerRetry = 4;
constexpr int kAnswerIgnore = 5;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

struct ButtonText {
  int answer;
  const char* english;
  const char* chinese;
};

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

// The buttons of each button set (the low four bits of the flags), in the
// order the box shows them.
struct ButtonSet {
  std::array<int, 3> answers;
  int count;
};
constexpr std::array kButtonSets{
    ButtonSet{{kAnswerOk}, 1},
    ButtonSet{{kAnswerOk, kAnswerCancel}, 2},
    ButtonSet{{kAnswerAbort, kAnswerRetry, kAnswerIgnore}, 3},
    ButtonSet{{kAnswerYes, kAnswerNo, kAnswerCancel}, 3},
    ButtonSet{{kAnswerYes, kAnswerNo}, 2},
    ButtonSet{{kAnswerRetry, kAnswerCancel}, 2},
    ButtonSet{{kAnswerCancel, kAnswerTryAgain, kAnswerContinue}, 3},
};

QString ButtonLabel(int answer) {
  const bool chinese = QLocale().language() == QLocale::Chinese;
  for (const ButtonText& b : kButtonTexts) {
    if (b.answer == answer) return QString::fromUtf8(chinese ? b.chinese : b.english);
  }
  return QString::number(answer);
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0u) {
    case 0x10:
      return QMessageBox::Critical;
    case 0x20:
      return QMessageBox::Question;
    case 0x30:
      return QMessageBox::Warning;
    case 0x40:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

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
  seam.shown.push_back(MessageBoxShown{text, caption, flags});
  if (!seam.answers.empty()) {
    const int answer = seam.answers.front();
    seam.answers.pop_front();
    return answer;
  }

  const unsigned setIndex = flags & 0x0Fu;
  const ButtonSet& set = kButtonSets[setIndex < kButtonSets.size() ? setIndex : 0];
  QMessageBox box(parent);
  box.setTextFormat(Qt::PlainText);
  box.setText(CrLfToLf(text));
  box.setWindowTitle(caption);
  box.setIcon(IconOf(flags));

  // Every button takes the same role so the box keeps the framework's order;
  // Escape and the close button answer Cancel, or OK in an OK-only box, and
  // do nothing in a box that has neither.
  std::array<QPushButton*, 3> buttons{};
  for (int i = 0; i < set.count; ++i) {
    const int answer = set.answers[static_cast<std::size_t>(i)];
    buttons[static_cast<std::size_t>(i)] = box.addButton(ButtonLabel(answer), QMessageBox::ActionRole);
    if (answer == kAnswerCancel || (set.count == 1 && answer == kAnswerOk)) {
      box.setEscapeButton(buttons[static_cast<std::size_t>(i)]);
    }
  }
  const unsigned defaultIndex = (flags >> 8) & 0x0Fu;
  const int first = defaultIndex < static_cast<unsigned>(set.count) ? static_cast<int>(defaultIndex) : 0;
  box.setDefaultButton(buttons[static_cast<std::size_t>(first)]);

  box.exec();
  for (int i = 0; i < set.count; ++i) {
    if (box.clickedButton() == buttons[static_cast<std::size_t>(i)]) {
      return set.answers[static_cast<std::size_t>(i)];
    }
  }
  return set.answers[static_cast<std::size_t>(first)];
}

QStringList NameFiltersOf(const QString& filter) {
  QStringList result;
  const QStringList fields = filter.split(QChar(u'|'));
  for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
    const QString name = fields[i].trimmed();
    if (name.isEmpty()) break;  // "||" ends the list
    QStringList patterns;
    for (const QString& p : fields[i + 1].split(QChar(u';'), Qt::SkipEmptyParts)) {
      const QString pattern = p.trimmed();
      if (pattern.isEmpty()) continue;
      patterns.append(pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
    }
    if (patterns.isEmpty()) continue;
    result.append(name + QStringLiteral(" (") + patterns.join(QChar(u' ')) + QChar(u')'));
  }
  return result;
}

std::optional<QString> ShowOpenFileDialog(QWidget* parent, const QString& filter) {
  Seam& seam = TheSeam();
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
  shown.swap(TheSeam().shown);
  return shown;
}

QStringList LastFileDialogFilters() { return TheSeam().lastFilters; }

}  // namespace velk::ui::qt
