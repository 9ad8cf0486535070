// The controls of the Qt window: a widget made from a control kind and its
// window style bits, and the few things the station does to a control (its
// text, check state, colours, lines), whatever widget stands for it.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <cstdint>

#include "ui/window.h"

class QWidget;

namespace velk::ui::qt {

// The dynamic property that carries a control's id on its widget (tests find
// controls by it).
inline constexpr const char* kControlIdProperty = "velkControlId";

// The message log's edit: read-only, and it takes every key press itself so
// that none reaches the text (no typing, caret keys or clipboard keys) nor
// the dialog; mouse selection, the wheel and the scroll bar work.
class KeylessLogEdit final : public QPlainTextEdit {
 public:
  explicit KeylessLogEdit(QWidget* parent);

 protected:
  bool event(QEvent* event) override;
};

// Makes the widget for a control (hidden until shown; the caller places it
// and shows it when the style says visible):
// push button (never a default button), check box and radio button (a click
// anywhere in the rectangle counts), static text (left, centred or right
// aligned, wrapping), group box (an etched frame that clicks pass through),
// and edit: single-line, or
// multi-line with kEsMultiline (a KeylessLogEdit when log is true), read-only
// with kEsReadOnly, framed with kWsBorder, not wrapping with kEsAutoHScroll,
// with a permanent vertical scroll bar with kWsVScroll. kWsTabStop gives tab
// focus.
QWidget* MakeControlWidget(QWidget* parent, ControlKind kind, std::uint32_t style, int id,
                           const QString& text, bool log);

// A multi-line edit's text uses "\r\n" line breaks both ways; a single-line
// edit shows new text from its start.
void SetWidgetText(QWidget* widget, const QString& text);
QString WidgetText(const QWidget* widget);

// Edits: text colour of all the text, and background colour. Other controls:
// their text and fill colours.
void SetWidgetTextColour(QWidget* widget, const QColor& colour);
void SetWidgetBackgroundColour(QWidget* widget, const QColor& colour);

// Lines of a multi-line edit (1 for a single-line edit, 0 for other
// controls), and scrolling it by lines (negative: up).
int WidgetLineCount(const QWidget* widget);
void ScrollWidgetLines(QWidget* widget, int lines);

}  // namespace velk::ui::qt
