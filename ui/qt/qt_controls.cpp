#include "ui/qt/qt_controls.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "ui/qt/qt_text.h"

namespace velk::ui::qt {
namespace {

// Check boxes and radio buttons answer a click anywhere in their rectangle,
// as the framework's buttons do, not only on the box and the text.
template <typename Button>
class WholeRectButton final : public Button {
 public:
  WholeRectButton(const QString& text, QWidget* parent) : Button(text, parent) {}

 protected:
  bool hitButton(const QPoint& pos) const override { return this->rect().contains(pos); }
};

// A group box drawn the framework's way: an etched frame whose top line runs
// through the middle of the title, the title a few pixels in from the left.
// Only the frame and title are painted; what lies inside shows through.
class EtchedGroupBox final : public QGroupBox {
 public:
  EtchedGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int frameTop = std::max(0, metrics.height() / 2 - 1);
    const int w = width();
    const int h = height() - frameTop;
    if (w < 3 || h < 3) return;
    const QRect shadow(0, frameTop, w - 2, h - 2);  // drawRect covers width + 1 pixels
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(shadow.translated(1, 1));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(shadow);
    if (title().isEmpty()) return;
    const QRect gap(7, 0, metrics.horizontalAdvance(title()) + 2, metrics.height());
    painter.fillRect(gap, palette().color(QPalette::Window));
    style()->drawItemText(&painter, gap.adjusted(1, 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic, palette(),
                          isEnabled(), title(), QPalette::WindowText);
  }
};

QWidget* MakeEdit(QWidget* parent, std::uint32_t style, bool log) {
  const bool readOnly = (style & kEsReadOnly) != 0;
  const bool border = (style & kWsBorder) != 0;
  if (style & kEsMultiline) {
    QPlainTextEdit* edit = log ? new KeylessLogEdit(parent) : new QPlainTextEdit(parent);
    if (readOnly) edit->setReadOnly(true);
    edit->setLineWrapMode((style & kEsAutoHScroll) ? QPlainTextEdit::NoWrap
                                                   : QPlainTextEdit::WidgetWidth);
    edit->setVerticalScrollBarPolicy((style & kWsVScroll) ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (!border) edit->setFrameShape(QFrame::NoFrame);
    return edit;
  }
  auto* edit = new QLineEdit(parent);
  edit->setFrame(border);
  if (readOnly) {
    // A read-only edit shows the dialog's face colour behind its text.
    edit->setReadOnly(true);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    edit->setPalette(palette);
  }
  return edit;
}

Qt::Alignment StaticAlignment(std::uint32_t style) {
  switch (style & 0x3u) {
    case kSsCenter:
      return Qt::AlignHCenter | Qt::AlignTop;
    case kSsRight:
      return Qt::AlignRight | Qt::AlignTop;
    default:
      return Qt::AlignLeft | Qt::AlignTop;
  }
}

QPlainTextEdit* AsMultiLine(QWidget* widget) { return qobject_cast<QPlainTextEdit*>(widget); }
const QPlainTextEdit* AsMultiLine(const QWidget* widget) {
  return qobject_cast<const QPlainTextEdit*>(widget);
}

bool IsEdit(const QWidget* widget) {
  return AsMultiLine(widget) || qobject_cast<const QLineEdit*>(widget);
}

}  // namespace

KeylessLogEdit::KeylessLogEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setUndoRedoEnabled(false);
}

bool KeylessLogEdit::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:  // claim every key, so no shortcut fires either
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
      event->accept();
      return true;
    default:
      return QPlainTextEdit::event(event);
  }
}

QWidget* MakeControlWidget(QWidget* parent, ControlKind kind, std::uint32_t style, int id,
                           const QString& text, bool log) {
  QWidget* widget = nullptr;
  switch (kind) {
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, parent);
      // Enter belongs to the station's keyboard filter, never to a button.
      button->setAutoDefault(false);
      button->setDefault(false);
      widget = button;
      break;
    }
    case ControlKind::kCheckBox:
      widget = new WholeRectButton<QCheckBox>(text, parent);
      break;
    case ControlKind::kRadioButton: {
      auto* radio = new WholeRectButton<QRadioButton>(text, parent);
      radio->setAutoExclusive(false);  // the window groups radio buttons itself
      widget = radio;
      break;
    }
    case ControlKind::kStatic: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(StaticAlignment(style));
      label->setText(text);
      widget = label;
      break;
    }
    case ControlKind::kGroupBox: {
      auto* group = new EtchedGroupBox(text, parent);
      // Only a frame drawn behind its neighbours: clicks go through it.
      group->setAttribute(Qt::WA_TransparentForMouseEvents);
      widget = group;
      break;
    }
    case ControlKind::kEdit:
      widget = MakeEdit(parent, style, log);
      SetWidgetText(widget, text);
      break;
  }
  widget->setProperty(kControlIdProperty, id);
  if (kind == ControlKind::kStatic || kind == ControlKind::kGroupBox) {
    widget->setFocusPolicy(Qt::NoFocus);
  } else {
    widget->setFocusPolicy((style & kWsTabStop) ? Qt::StrongFocus : Qt::ClickFocus);
  }
  widget->hide();
  return widget;
}

void SetWidgetText(QWidget* widget, const QString& text) {
  if (auto* edit = AsMultiLine(widget)) {
    edit->setPlainText(CrLfToLf(text));
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    line->setText(text);
    // New text shows from its start, caret first, as an edit control's does:
    // a long list path shows its drive and folders, not its end.
    line->setCursorPosition(0);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
    group->setTitle(text);
  }
}

QString WidgetText(const QWidget* widget) {
  if (auto* edit = AsMultiLine(widget)) return LfToCrLf(edit->toPlainText());
  if (auto* line = qobject_cast<const QLineEdit*>(widget)) return line->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  return {};
}

void SetWidgetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  const QPalette::ColorRole role = IsEdit(widget) ? QPalette::Text : QPalette::WindowText;
  palette.setColor(QPalette::Active, role, colour);
  palette.setColor(QPalette::Inactive, role, colour);
  widget->setPalette(palette);
}

void SetWidgetBackgroundColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  if (IsEdit(widget)) {
    palette.setColor(QPalette::Active, QPalette::Base, colour);
    palette.setColor(QPalette::Inactive, QPalette::Base, colour);
  } else {
    palette.setColor(QPalette::Active, QPalette::Window, colour);
    palette.setColor(QPalette::Inactive, QPalette::Window, colour);
    widget->setAutoFillBackground(true);
  }
  widget->setPalette(palette);
}

int WidgetLineCount(const QWidget* widget) {
  if (auto* edit = AsMultiLine(widget)) {
    // Without wrapping every block is one line; with it, count laid-out lines.
    if (edit->lineWrapMode() == QPlainTextEdit::NoWrap) return edit->document()->blockCount();
    return edit->document()->lineCount();
  }
  return qobject_cast<const QLineEdit*>(widget) ? 1 : 0;
}

void ScrollWidgetLines(QWidget* widget, int lines) {
  auto* edit = AsMultiLine(widget);
  if (!edit) return;
  // A plain-text edit's vertical scroll bar counts lines.
  QScrollBar* bar = edit->verticalScrollBar();
  const long long target = static_cast<long long>(bar->value()) + lines;
  bar->setValue(static_cast<int>(std::clamp<long long>(target, bar->minimum(), bar->maximum())));
}

}  // namespace velk::ui::qt
