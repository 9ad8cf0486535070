/*
 * Collects drawing operators in content_ and wraps them into a complete PDF when asked. Rectangle
 * and Text append in call order, turning millimetres from the top left into points from the bottom
 * left. Document changes nothing, so it can be called again after more drawing.
 */
#include "label/pdf_page.h"

#include <cstdio>
#include <vector>

namespace velk::label {
namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// A PDF string literal: parentheses and backslashes escaped, anything not
// printable ASCII replaced.
std::string Literal(std::string_view text) {
  std::string out = "(";
  for (const unsigned char c : text) {
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Works byte by byte: a two-byte character gives two question marks.
      out += '?';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + ")";
}

}  // namespace

PdfPage::PdfPage(double widthMm, double heightMm)
    : width_(widthMm * kPointsPerMm), height_(heightMm * kPointsPerMm) {}

void PdfPage::Rectangle(double x, double y, double width, double height) {
  // PDF's y runs upward and re takes the lower left corner: on a page 25.4 mm (72 points) high, a
  // rectangle at y 0 and 12.7 mm high starts at 72 - 36 = 36.
  const double top = height_ - y * kPointsPerMm;
  content_ += Number(x * kPointsPerMm) + " " + Number(top - height * kPointsPerMm) + " " +
              Number(width * kPointsPerMm) + " " + Number(height * kPointsPerMm) + " re f\n";
}

void PdfPage::Text(double x, double y, double sizePt, std::string_view text) {
  content_ += "BT /F1 " + Number(sizePt) + " Tf " + Number(x * kPointsPerMm) + " " +
              Number(height_ - y * kPointsPerMm) + " Td " + Literal(text) + " Tj ET\n";
}

std::string PdfPage::Document() const {
  // Objects are numbered by position from 1, so references such as 5 0 R break if the order
  // changes.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(width_) + " " + Number(height_) +
          "] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content_.size()) + " >>\nstream\n" + content_ + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t offset : offsets) {
    char entry[24];
    // A cross-reference entry must be exactly 20 bytes, the space before the newline included;
    // offset is where its object's number begins.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace velk::label
