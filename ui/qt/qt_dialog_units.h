// Dialog units, the way the dialog framework turns them into pixels: a
// horizontal unit is a quarter of the dialog font's average character width,
// a vertical unit an eighth of its height (together, the base units), and
// every product is rounded to the nearest pixel, halves away from zero.
#pragma once

#include <QFont>
#include <QSize>

#include "ui/window.h"

namespace velk::ui::qt {

struct BaseUnits {
  int x = 0;  // average character width, pixels
  int y = 0;  // character height, pixels
  friend bool operator==(const BaseUnits&, const BaseUnits&) = default;
};

// number × numerator ÷ denominator with a 64-bit product, rounded to the
// nearest integer with halves away from zero. Returns -1 when denominator
// is 0 or the result does not fit an int.
int MulDiv(int number, int numerator, int denominator);

// The base units of a font: the average advance of the 52 Latin letters,
// rounded to the nearest pixel, and the font's height (ascent + descent).
// Never below 1.
BaseUnits MeasureBaseUnits(const QFont& font);

// A rectangle in dialog units to pixels, each of its four coordinates mapped
// on its own (what the framework's rectangle mapping does).
Rect MapDialogRect(const Rect& units, BaseUnits base);

// Where the dialog manager puts a template control: its position and its
// size are mapped separately, so the right edge is left + mapped width (which
// can differ by a pixel from the mapped right coordinate).
Rect MapTemplateRect(const Rect& units, BaseUnits base);

// A template's width and height in dialog units to the client size.
QSize MapTemplateSize(int widthUnits, int heightUnits, BaseUnits base);

}  // namespace velk::ui::qt
