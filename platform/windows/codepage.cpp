// Code pages through the system: the ANSI code page the system gives the
// process, and conversions with MultiByteToWideChar and WideCharToMultiByte.
// Both stop at the first bad byte when asked to; the text is then taken
// one character at a time so that each bad byte becomes one replacement
// character, as on every system.
#include "platform/codepage.h"

#include <windows.h>

#include <climits>

namespace plat {
namespace {

constexpr char16_t kReplacement16 = 0xFFFD;

std::string AnsiReplacement(unsigned codePage) {
  return codePage == kCodePageUtf8 ? std::string("\xEF\xBF\xBD") : std::string("?");
}

bool FitsInt(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX / 4); }

// Appends the wide characters of bytes, all of which must be valid; false
// when the system refuses them.
bool AppendWide(unsigned codePage, std::string_view bytes, std::u16string& out) {
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size,
                             reinterpret_cast<wchar_t*>(out.data() + at), n) == n;
}

// Appends the bytes of wide in codePage; false when a character is missing
// from it (or the system refuses the text).
bool AppendNarrow(unsigned codePage, std::u16string_view wide, std::string& out) {
  const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
  const int size = static_cast<int>(wide.size());
  const bool utf8 = codePage == kCodePageUtf8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* used = utf8 ? nullptr : &usedDefault;
  const int n = WideCharToMultiByte(codePage, flags, units, size, nullptr, 0, nullptr, used);
  if (n <= 0 || usedDefault) return false;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  const int written =
      WideCharToMultiByte(codePage, flags, units, size, out.data() + at, n, nullptr, used);
  if (written != n || usedDefault) {
    out.resize(at);
    return false;
  }
  return true;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

unsigned SystemCodePage() { return GetACP(); }

unsigned OemCodePage() { return GetOEMCP(); }

std::u16string AnsiToUtf16(std::string_view text, unsigned codePage) {
  std::u16string out;
  if (text.empty()) return out;
  if (FitsInt(text.size()) && AppendWide(codePage, text, out)) return out;
  out.clear();
  const bool known = IsValidCodePage(codePage) != 0 || codePage == kCodePageUtf8;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t len = CharLength(text.substr(pos), codePage);
    const auto b = static_cast<unsigned char>(text[pos]);
    if (!known) {
      // A code page the system does not know keeps only its 7-bit bytes.
      out += b < 0x80 ? static_cast<char16_t>(b) : kReplacement16;
      ++pos;
    } else if (AppendWide(codePage, text.substr(pos, len), out)) {
      pos += len;
    } else {
      out += kReplacement16;
      ++pos;  // one replacement per bad byte; what follows is read again
    }
  }
  return out;
}

std::u16string AnsiToUtf16(std::string_view text) { return AnsiToUtf16(text, ActiveCodePage()); }

std::string Utf16ToAnsi(std::u16string_view text, unsigned codePage) {
  std::string out;
  if (text.empty()) return out;
  if (FitsInt(text.size()) && AppendNarrow(codePage, text, out)) return out;
  out.clear();
  const std::string replacement = AnsiReplacement(codePage);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t len = 1;
    if (IsHighSurrogate(text[pos]) && pos + 1 < text.size() && IsLowSurrogate(text[pos + 1])) {
      len = 2;
    }
    const char16_t unit = text[pos];
    const bool lone = len == 1 && (IsHighSurrogate(unit) || IsLowSurrogate(unit));
    if (lone || !AppendNarrow(codePage, text.substr(pos, len), out)) {
      if (!lone && unit < 0x80)
        out += static_cast<char>(unit);  // a code page the system lacks
      else
        out += replacement;
    }
    pos += len;
  }
  return out;
}

std::string Utf16ToAnsi(std::u16string_view text) { return Utf16ToAnsi(text, ActiveCodePage()); }

std::string AnsiToUtf8(std::string_view text) {
  return Utf16ToAnsi(AnsiToUtf16(text, ActiveCodePage()), kCodePageUtf8);
}

std::string Utf8ToAnsi(std::string_view text) {
  return Utf16ToAnsi(AnsiToUtf16(text, kCodePageUtf8), ActiveCodePage());
}

}  // namespace plat
