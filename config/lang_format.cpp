/*
 * Copies an operator text in one forward pass, filling its placeholders from a typed argument
 * list; a fixed UTF-8 text is converted only when the active code page is not UTF-8.
 */
#include "config/lang_format.h"

#include "platform/codepage.h"

namespace velk {

namespace {

// Length of the placeholder at text[0] ('%' already seen at text[0]); 0 when
// it is not one this formatter fills.
std::size_t PlaceholderLength(std::string_view text) {
  if (text.size() >= 2 && (text[1] == 's' || text[1] == 'd' || text[1] == 'u' || text[1] == 'i')) {
    return 2;
  }
  if (text.size() >= 3 && text[1] == 'l' && (text[2] == 'd' || text[2] == 'u')) return 3;
  return 0;
}

}  // namespace

std::string FormatLangText(std::string_view text, std::initializer_list<LangArg> args) {
  std::string out;
  out.reserve(text.size() + 32);
  const LangArg* next = args.begin();
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '%') {
      // Tested before the placeholders, so "%%d" gives the text "%d" and uses up no argument.
      if (pos + 1 < text.size() && text[pos + 1] == '%') {
        out += '%';
        pos += 2;
        continue;
      }
      const std::size_t length = PlaceholderLength(text.substr(pos));
      // Without a match or an argument left, the '%' is copied below as an ordinary character.
      if (length != 0 && next != args.end()) {
        // The argument's type decides the output, not the letter: a number given to "%s" prints in
        // decimal.
        if (const auto* s = std::get_if<std::string_view>(next)) {
          out.append(*s);
        } else {
          out += std::to_string(std::get<long long>(*next));
        }
        ++next;
        pos += length;
        continue;
      }
    }
    const std::size_t step = plat::CharLength(text.substr(pos));
    out.append(text, pos, step);
    pos += step;
  }
  return out;
}

std::string StationText(const char* utf8) {
  return plat::ActiveCodePage() == plat::kCodePageUtf8 ? std::string(utf8) : plat::Utf8ToAnsi(utf8);
}

}  // namespace velk
