// Layouts the station draws itself into a PDF page of the label's size.
// A layout file holds one element a line ("#" starts a comment; lengths in
// millimetres from the top left corner, text sizes in points; the value is
// the rest of the line, placeholders included):
//   size W H                  the label
//   text X Y SIZE TEXT        a line of text, baseline at Y
//   code128 X Y W H VALUE     a Code 128 barcode filling W by H
//   datamatrix X Y SIZE VALUE a Data Matrix SIZE square
//   qr X Y SIZE VALUE         a QR code SIZE square
// Barcodes are encoded by libzint; a value it cannot encode refuses the
// whole label, never printed with a barcode left out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "label/label_values.h"

namespace velk::label {

struct LayoutElement {
  int kind = 0;  // index into the element table (text, code128, datamatrix, qr)
  double x = 0, y = 0, width = 0, height = 0, size = 0;
  std::string value;  // with its placeholders
};

struct DrawnLayout {
  double width = 0, height = 0;  // millimetres
  std::vector<LayoutElement> elements;
};

// Reads layout text. Returns true, or false with why set (naming the line).
bool ParseLayout(std::string_view text, DrawnLayout& layout, std::string& why);

// Draws the label as a PDF. False with why set when a placeholder names
// nothing values holds or a barcode cannot encode its value.
bool DrawLayout(const DrawnLayout& layout, const LabelValues& values, std::string& pdf,
                std::string& why);

}  // namespace velk::label
