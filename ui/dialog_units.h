// Dialog units to pixels, the way the dialog framework turns a template into
// a window: a horizontal unit is a quarter of the dialog font's average
// character width, a vertical unit an eighth of its height, each value
// scaled with rounding to the nearest pixel.
#pragma once

#include "ui/window.h"

namespace velk::ui {

// Base units of dialog template 102's font ("MS Shell Dlg", 9 point) as the
// dialog framework measures them at 96 dots per inch.
inline constexpr int kTemplateBaseUnitX = 7;
inline constexpr int kTemplateBaseUnitY = 14;

// value * multiplier / divisor, rounded half away from zero (divisor > 0).
int ScaleRounded(int value, int multiplier, int divisor);

// Every edge of rect scaled on its own (what MapDialogRect does).
Rect MapDialogUnits(const Rect& units, int baseX, int baseY);

// A template control's rectangle: its origin and its size scaled apart, as
// the dialog framework places the controls of a template.
Rect PlaceTemplateControl(const Rect& units, int baseX, int baseY);

}  // namespace velk::ui
