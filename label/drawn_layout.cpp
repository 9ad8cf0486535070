#include "label/drawn_layout.h"

#include <zint.h>

#include <charconv>
#include <memory>

#include "label/pdf_page.h"

namespace velk::label {
namespace {

// What each element of a layout line is: its keyword, the libzint symbology
// (0 for text), and how many numbers precede its value.
struct ElementTraits {
  const char* keyword;
  int symbology;
  int numbers;  // x y size, or x y width height
};
constexpr ElementTraits kElements[] = {
    {"text", 0, 3},
    {"code128", BARCODE_CODE128, 4},
    {"datamatrix", BARCODE_DATAMATRIX, 3},
    {"qr", BARCODE_QRCODE, 3},
};
constexpr double kMaxMm = 1000;  // a label larger than a metre is a mistake

bool ParseNumber(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value >= 0 && value <= kMaxMm;
}

// The next word of line (spaces or tabs between words); empty at its end.
std::string_view NextWord(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find_first_of(" \t");
  const std::string_view word = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return word;
}

bool KeepValue(std::string_view value, std::string& out, std::string& why) {
  (void)why;
  out.append(value);
  return true;
}

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// Draws one barcode into page; false with why set when libzint refuses the value.
bool DrawBarcode(PdfPage& page, const LayoutElement& e, const std::string& value,
                 std::string& why) {
  const std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
  if (!symbol) {
    why = "libzint could not make a symbol";
    return false;
  }
  symbol->symbology = kElements[e.kind].symbology;
  symbol->input_mode = DATA_MODE;
  symbol->show_hrt = 0;
  const int encoded =
      ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(value.data()),
                      static_cast<int>(value.size()));
  if (encoded >= ZINT_ERROR || value.empty() ||
      ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || symbol->vector == nullptr ||
      symbol->vector->width <= 0 || symbol->vector->height <= 0) {
    why = std::string(kElements[e.kind].keyword) + " cannot encode \"" + value + "\"" +
          (symbol->errtxt[0] != '\0' ? std::string(" (") + symbol->errtxt + ")" : "");
    return false;
  }
  const zint_vector& v = *symbol->vector;
  double sx, sy;
  if (e.width > 0) {  // fills its box
    sx = e.width / v.width;
    sy = e.height / v.height;
  } else {  // square, its modules kept square
    sx = sy = e.size / (v.width > v.height ? v.width : v.height);
  }
  for (const zint_vector_rect* r = v.rectangles; r != nullptr; r = r->next) {
    if (r->colour > 0 && r->colour != 7) continue;  // white or a colour: not ink
    page.Rectangle(e.x + r->x * sx, e.y + r->y * sy, r->width * sx, r->height * sy);
  }
  return true;
}

}  // namespace

bool ParseLayout(std::string_view text, DrawnLayout& layout, std::string& why) {
  layout = DrawnLayout{};
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto bad = [&](const std::string& what) {
      why = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    const std::string_view keyword = NextWord(line);
    if (keyword.empty() || keyword.front() == '#') continue;
    if (keyword == "size") {
      if (!ParseNumber(NextWord(line), layout.width) ||
          !ParseNumber(NextWord(line), layout.height) || layout.width <= 0 || layout.height <= 0 ||
          !NextWord(line).empty()) {
        return bad("size takes a width and a height in millimetres");
      }
      continue;
    }
    LayoutElement e;
    e.kind = -1;
    for (std::size_t k = 0; k < std::size(kElements); ++k) {
      if (keyword == kElements[k].keyword) e.kind = static_cast<int>(k);
    }
    if (e.kind < 0) return bad("\"" + std::string(keyword) + "\" is no element of a layout");
    const ElementTraits& traits = kElements[e.kind];
    double n[4] = {};
    for (int i = 0; i < traits.numbers; ++i) {
      if (!ParseNumber(NextWord(line), n[i])) {
        return bad(std::string(traits.keyword) + " takes " + std::to_string(traits.numbers) +
                   " numbers before its value");
      }
    }
    e.x = n[0];
    e.y = n[1];
    if (traits.numbers == 4) {
      e.width = n[2];
      e.height = n[3];
    } else {
      e.size = n[2];
    }
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return bad(std::string(traits.keyword) + " has no value");
    e.value = std::string(line.substr(start));
    layout.elements.push_back(std::move(e));
  }
  if (layout.width <= 0) {
    why = "no size line";
    return false;
  }
  return true;
}

bool DrawLayout(const DrawnLayout& layout, const LabelValues& values, std::string& pdf,
                std::string& why) {
  PdfPage page(layout.width, layout.height);
  for (const LayoutElement& e : layout.elements) {
    std::string value;
    if (!Expand(e.value, values, KeepValue, value, why)) return false;
    if (kElements[e.kind].symbology == 0) {
      page.Text(e.x, e.y, e.size, value);
    } else if (!DrawBarcode(page, e, value, why)) {
      return false;
    }
  }
  pdf = page.Document();
  return true;
}

}  // namespace velk::label
