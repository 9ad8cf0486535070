/*
 * Converts sizes and positions in dialog units to pixels. A caller first measures the dialog font,
 * then passes the resulting base units to the mapping functions. These all scale through MulDiv,
 * so every coordinate rounds the same way, and nothing is kept between calls.
 */
#include "ui/qt/qt_dialog_units.h"

#include <QFontMetrics>
#include <climits>
#include <cstdlib>

namespace velk::ui::qt {

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  const bool negative = (product < 0) != (denominator < 0);
  const long long magnitude = std::llabs(product);
  const long long divisor = std::llabs(static_cast<long long>(denominator));
  // Half the divisor is added before the truncating division and the sign is put back last: 5 × 6
  // / 4 gives (30 + 2) / 4 = 8, and -5 gives -8.
  const long long quotient = (magnitude + divisor / 2) / divisor;
  if (quotient > INT_MAX) return -1;
  return negative ? -static_cast<int>(quotient) : static_cast<int>(quotient);
}

BaseUnits MeasureBaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  // Average over 52 letters, rounded: (letters / 26 + 1) / 2.
  const int average = (letters / 26 + 1) / 2;
  return BaseUnits{average > 0 ? average : 1, metrics.height() > 0 ? metrics.height() : 1};
}

Rect MapDialogRect(const Rect& units, BaseUnits base) {
  return Rect{MulDiv(units.left, base.x, 4), MulDiv(units.top, base.y, 8),
              MulDiv(units.right, base.x, 4), MulDiv(units.bottom, base.y, 8)};
}

Rect MapTemplateRect(const Rect& units, BaseUnits base) {
  const int left = MulDiv(units.left, base.x, 4);
  const int top = MulDiv(units.top, base.y, 8);
  // With base.x 6, left 1 and width 1 give 2 + 2 = 4, while mapping the right unit 2 directly
  // gives 3.
  return Rect{left, top, left + MulDiv(units.width(), base.x, 4),
              top + MulDiv(units.height(), base.y, 8)};
}

QSize MapTemplateSize(int widthUnits, int heightUnits, BaseUnits base) {
  return QSize(MulDiv(widthUnits, base.x, 4), MulDiv(heightUnits, base.y, 8));
}

}  // namespace velk::ui::qt
