#include "config/text_file.h"

#include "platform/codepage.h"

namespace velk {
namespace {

bool IsUtf16(TextEncoding e) {
  return e == TextEncoding::kUtf16BeMark || e == TextEncoding::kUtf16LeMark ||
         e == TextEncoding::kUtf16Le;
}

bool IsUtf8(TextEncoding e) { return e == TextEncoding::kUtf8Mark || e == TextEncoding::kUtf8; }

std::string_view MarkOf(TextEncoding e) {
  switch (e) {
    case TextEncoding::kUtf16BeMark:
      return {"\xFE\xFF", 2};
    case TextEncoding::kUtf16LeMark:
      return {"\xFF\xFE", 2};
    case TextEncoding::kUtf8Mark:
      return "\xEF\xBB\xBF";
    default:
      return {};
  }
}

std::u16string UnitsOf(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : first | (second << 8));
  }
  return units;
}

std::string BytesOf(std::u16string_view units, bool bigEndian) {
  std::string bytes(units.size() * 2, '\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto high = static_cast<char>(units[i] >> 8);
    const auto low = static_cast<char>(units[i] & 0xFF);
    bytes[2 * i] = bigEndian ? high : low;
    bytes[2 * i + 1] = bigEndian ? low : high;
  }
  return bytes;
}

// The first unit of a surrogate that has no partner; npos when none.
std::size_t UnpairedSurrogate(std::u16string_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      return i;
    }
  }
  return std::u16string_view::npos;
}

// The line, from 1, of the first piece between line feeds for which ok
// says no; text and ok are of one kind (bytes or UTF-16 units).
template <typename Text, typename Ok>
std::size_t FirstBadLine(const Text& text, Ok ok) {
  std::size_t line = 1;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n') ++end;
    if (!ok(text.substr(start, end - start))) return line;
    start = end + 1;
    ++line;
  }
  return line;
}

// Text of the code page cp that converts to UTF-16 and back unchanged.
bool ReadsAs(std::string_view bytes, unsigned cp) {
  return plat::Utf16ToAnsi(plat::AnsiToUtf16(bytes, cp), cp) == bytes;
}

bool Spellable(std::u16string_view units) {
  return plat::AnsiToUtf16(plat::Utf16ToAnsi(units)) == units;
}

// DecodeTextFile without the look for text after a NUL.
int DecodeText(std::string_view bytes, DecodedText& decoded) {
  decoded = DecodedText{};
  TextEncoding encoding = DetectTextEncoding(bytes.data(), bytes.size());
  // The walk that tells list files apart counts only two- and three-byte
  // sequences; text that is well-formed UTF-8 with four-byte ones too is
  // UTF-8 all the same.
  if (encoding == TextEncoding::kAnsi && ReadsAs(bytes, plat::kCodePageUtf8)) {
    encoding = TextEncoding::kUtf8;
  }
  decoded.encoding = encoding;
  const std::string_view body = bytes.substr(MarkLength(encoding));
  if (encoding == TextEncoding::kSevenBit) {
    decoded.ansi.assign(body);  // the same bytes in every code page the station knows
    return kTextFileOk;
  }
  std::u16string units;
  if (IsUtf16(encoding)) {
    const bool bigEndian = encoding == TextEncoding::kUtf16BeMark;
    units = UnitsOf(body, bigEndian);
    const std::size_t bad = UnpairedSurrogate(units);
    if (body.size() % 2 != 0 || bad != std::u16string::npos) {
      const std::u16string_view before =
          std::u16string_view(units).substr(0, bad == std::u16string::npos ? units.size() : bad);
      decoded.line = 1;
      for (const char16_t u : before) decoded.line += u == u'\n' ? 1 : 0;
      return kTextFileMalformed;
    }
  } else {
    const unsigned cp = IsUtf8(encoding) ? plat::kCodePageUtf8 : plat::ActiveCodePage();
    if (!ReadsAs(body, cp)) {
      decoded.line = FirstBadLine(body, [cp](std::string_view l) { return ReadsAs(l, cp); });
      return kTextFileMalformed;
    }
    if (cp == plat::ActiveCodePage()) {
      decoded.ansi.assign(body);
      return kTextFileOk;
    }
    units = plat::AnsiToUtf16(body, cp);
  }
  decoded.ansi = plat::Utf16ToAnsi(units);
  if (!Spellable(units)) {
    decoded.line = FirstBadLine(std::u16string_view(units), Spellable);
    return kTextFileUnspellable;
  }
  return kTextFileOk;
}

}  // namespace

int DecodeTextFile(std::string_view bytes, DecodedText& decoded) {
  const int read = DecodeText(bytes, decoded);
  if (read == kTextFileMalformed) return read;
  // A NUL ends the text, and NULs alone may follow it (the padding some
  // tools leave at a file's end). Anything else after a NUL is text the
  // station would not read and, written back, would lose.
  const std::size_t nul = decoded.ansi.find('\0');
  if (nul != std::string::npos && decoded.ansi.find_first_not_of('\0', nul) != std::string::npos) {
    decoded.line = 1;
    for (std::size_t i = 0; i < nul; ++i) decoded.line += decoded.ansi[i] == '\n' ? 1 : 0;
    return kTextFileNul;
  }
  return read;
}

std::string EncodeTextFile(std::string_view ansi, TextEncoding encoding) {
  std::string out(MarkOf(encoding));
  if (IsUtf16(encoding)) {
    out += BytesOf(plat::AnsiToUtf16(ansi), encoding == TextEncoding::kUtf16BeMark);
  } else if (IsUtf8(encoding) && plat::ActiveCodePage() != plat::kCodePageUtf8) {
    out += plat::Utf16ToAnsi(plat::AnsiToUtf16(ansi), plat::kCodePageUtf8);
  } else {
    out += ansi;
  }
  return out;
}

}  // namespace velk
