// Conversions at the edge of the Qt window: station text (bytes in the ANSI
// code page) to and from QString, and colours (0x00BBGGRR) to and from QColor.
#pragma once

#include <QColor>
#include <QString>
#include <string>
#include <string_view>

#include "ui/window.h"

namespace velk::ui::qt {

// Characters the code page cannot hold come back as its replacement
// character ('?' one way, U+FFFD the other), as plat's conversions do.
QString FromAnsi(std::string_view text);
std::string ToAnsi(const QString& text);
// True when text survives a trip through the ANSI code page unchanged.
bool FitsAnsi(const QString& text);

QColor ToQColor(Colour colour);
Colour FromQColor(const QColor& colour);

// A multi-line edit shows "\r\n" as one line break; Qt's text widgets break
// lines on "\n" alone.
QString CrLfToLf(QString text);
QString LfToCrLf(QString text);

}  // namespace velk::ui::qt
