// A one-page PDF of a label's size holding filled rectangles (the bars
// and modules of barcodes) and lines of text in the standard Helvetica
// font. Only what a label needs, written directly: no library for it.
#pragma once

#include <string>
#include <string_view>

namespace velk::label {

class PdfPage {
 public:
  // A page widthMm by heightMm millimetres.
  PdfPage(double widthMm, double heightMm);

  // A black rectangle; x and y from the top left corner, in millimetres.
  void Rectangle(double x, double y, double width, double height);
  // A line of text with its baseline at y, sizePt points high. Bytes
  // outside printable ASCII are drawn as "?" (the standard font has no
  // double-byte characters).
  void Text(double x, double y, double sizePt, std::string_view text);

  // The whole PDF file.
  std::string Document() const;

 private:
  double width_;   // points
  double height_;  // points
  std::string content_;
};

}  // namespace velk::label
