/*
 * Scales dialog units to pixels with one rounding rule, either edge by edge or by origin and size.
 */
#include "ui/dialog_units.h"

#include <cstdint>

namespace velk::ui {

int ScaleRounded(int value, int multiplier, int divisor) {
  // The product is 64 bits wide so that it cannot overflow. 50 * 7 / 4 gives (350 + 2) / 4 = 88,
  // and -50 gives -88.
  const std::int64_t product = static_cast<std::int64_t>(value) * multiplier;
  const std::int64_t half = divisor / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

Rect MapDialogUnits(const Rect& units, int baseX, int baseY) {
  return Rect{ScaleRounded(units.left, baseX, 4), ScaleRounded(units.top, baseY, 8),
              ScaleRounded(units.right, baseX, 4), ScaleRounded(units.bottom, baseY, 8)};
}

// Left 417 and width 50 at base 7 end at 730 + 88 = 818, where MapDialogUnits puts the edge 467 at
// 817.
Rect PlaceTemplateControl(const Rect& units, int baseX, int baseY) {
  const int left = ScaleRounded(units.left, baseX, 4);
  const int top = ScaleRounded(units.top, baseY, 8);
  return Rect{left, top, left + ScaleRounded(units.width(), baseX, 4),
              top + ScaleRounded(units.height(), baseY, 8)};
}

}  // namespace velk::ui
