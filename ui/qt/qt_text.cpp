/*
 * Converts text by way of UTF-16, the form QString holds, and colours one channel at a time.
 */
#include "ui/qt/qt_text.h"

#include "platform/codepage.h"

namespace velk::ui::qt {

QString FromAnsi(std::string_view text) {
  return QString::fromStdU16String(plat::AnsiToUtf16(text));
}

std::string ToAnsi(const QString& text) {
  // The view borrows text's buffer; the explicit length carries embedded nulls through.
  return plat::Utf16ToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                               static_cast<std::size_t>(text.size())));
}

bool FitsAnsi(const QString& text) { return FromAnsi(ToAnsi(text)) == text; }

// Red is the low byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ToQColor(Colour colour) {
  return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                static_cast<int>((colour >> 16) & 0xFFu));
}

Colour FromQColor(const QColor& colour) {
  return RgbColour(static_cast<unsigned>(colour.red()), static_cast<unsigned>(colour.green()),
                   static_cast<unsigned>(colour.blue()));
}

QString CrLfToLf(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Expects bare "\n": a "\r\n" already in text would become "\r\r\n".
QString LfToCrLf(QString text) { return text.replace(QChar(u'\n'), QStringLiteral("\r\n")); }

}  // namespace velk::ui::qt
