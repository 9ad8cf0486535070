// Fonts as the station asks for them (a face, a height in pixels, a weight,
// a character set, pitch and family) turned into fonts that exist here.
// Windows faces the station names (the dialog font "MS Shell Dlg", "Arial")
// are usually missing: each has a list of stand-ins of the same kind, and
// every font ends with a CJK family so that Chinese text always has glyphs.
#pragma once

#include <QFont>
#include <QStringList>

#include "ui/window.h"

namespace velk::ui::qt {

// The families tried for a face, in order, keeping only installed ones: the
// face itself, its stand-ins, a family of the requested kind, and a CJK
// family (first, after the face, for a CJK character set).
QStringList FamiliesFor(const QString& face, int charSet, int pitchAndFamily);

// The font for spec (its face is station text): a negative height is the em height in pixels, a
// positive one the cell height (ascent + descent), 0 the default size.
// Weights 1..1000 are kept for an installed face; a face that is replaced
// keeps the weights it has itself (regular or bold), so a light weight does
// not pick a thin cut of its stand-in.
QFont FontFromSpec(const FontSpec& spec);

// The dialog font of a template: face and size in points at the screen's
// logical resolution (dpiY dots per inch), regular weight.
QFont DialogFont(const QString& face, int points, double dpiY);

}  // namespace velk::ui::qt
