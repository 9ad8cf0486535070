#include "ids/id_list.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ids/text_encoding.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace velk {
namespace {

// Room reserved in every new list, so that lists of usual size fill without
// reallocation.
constexpr std::size_t kReservedEntries = 1024;

// Characters dropped anywhere in a list file: IDs never contain them.
bool IsDropped(unsigned c) { return c == '\r' || c == ' ' || c == '\t'; }

// Views of the text to decode as a sequence of character units: bytes, or
// 16-bit units of either byte order.
struct ByteUnits {
  const unsigned char* p;
  std::size_t size;
  unsigned operator[](std::size_t i) const { return p[i]; }
};

template <bool kBigEndian>
struct Utf16Units {
  const unsigned char* p;
  std::size_t size;
  unsigned operator[](std::size_t i) const {
    const unsigned a = p[2 * i];
    const unsigned b = p[2 * i + 1];
    return kBigEndian ? (a << 8) | b : a | (b << 8);
  }
};

// Converters of one line holding characters beyond 7 bits into the ANSI
// code page; characters the code page lacks become its replacement.
struct Utf8Line {
  std::string operator()(const ByteUnits& u, std::size_t begin, std::size_t end) const {
    return plat::Utf8ToAnsi(
        std::string_view(reinterpret_cast<const char*>(u.p) + begin, end - begin));
  }
};

// ANSI text goes through UTF-16 and back so that malformed sequences come out
// as replacement characters, exactly as text of the other encodings does.
struct AnsiLine {
  std::string operator()(const ByteUnits& u, std::size_t begin, std::size_t end) const {
    return plat::Utf16ToAnsi(plat::AnsiToUtf16(
        std::string_view(reinterpret_cast<const char*>(u.p) + begin, end - begin)));
  }
};

// Each 16-bit unit is one character: the halves of a surrogate pair are not
// joined, and each becomes a replacement character.
struct Utf16Line {
  template <typename Units>
  std::string operator()(const Units& u, std::size_t begin, std::size_t end) const {
    std::u16string wide;
    wide.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
      const unsigned c = u[i];
      wide.push_back(c >= 0xD800 && c <= 0xDFFF ? u'\xFFFD' : static_cast<char16_t>(c));
    }
    return plat::Utf16ToAnsi(wide);
  }
};

// Counts the lines that hold something besides dropped characters: an upper
// bound of the entries, so that the list is allocated once at its final size.
template <typename Units>
std::size_t CountFilledLines(const Units& u) {
  std::size_t count = 0;
  bool filled = false;
  for (std::size_t i = 0; i < u.size; ++i) {
    const unsigned c = u[i];
    if (c == '\n') {
      count += filled ? 1 : 0;
      filled = false;
    } else if (!IsDropped(c)) {
      filled = true;
    }
  }
  return count + (filled ? 1 : 0);
}

// Appends the converted text without its dropped characters, stepping over
// multi-byte characters so that none of their bytes is taken for one.
void AppendKept(std::string_view ansi, std::string& out) {
  const unsigned cp = plat::ActiveCodePage();
  std::size_t pos = 0;
  while (pos < ansi.size()) {
    const std::size_t len = plat::CharLength(ansi.substr(pos), cp);
    if (len != 1 || !IsDropped(static_cast<unsigned char>(ansi[pos]))) {
      out.append(ansi.data() + pos, len);
    }
    pos += len;
  }
}

// Splits the units at LF into entries. Lines of 7-bit characters, the usual
// case, are copied byte by byte; only lines with other characters go through
// the code-page conversion. Returns false on a NUL character or an entry
// longer than kMaxIdLength.
template <typename Units, typename ConvertLine>
bool SplitEntries(const Units& u, ConvertLine convert, std::vector<IdEntry>& entries) {
  entries.reserve(std::max(kReservedEntries, CountFilledLines(u)));
  std::string id;
  std::size_t line = 1;
  std::size_t i = 0;
  while (i < u.size) {
    const std::size_t begin = i;
    bool sevenBit = true;
    id.clear();
    for (; i < u.size; ++i) {
      const unsigned c = u[i];
      if (c == '\n') break;
      if (c == 0) {
        plat::DebugPrintf("LoadIdList: NUL character in line %zu", line);
        return false;
      }
      if (c >= 0x80) {
        sevenBit = false;
      } else if (sevenBit && !IsDropped(c)) {
        id.push_back(static_cast<char>(c));
        // 7-bit characters stay one byte each in every code page, so the
        // line is already too long; stop before copying all of it.
        if (id.size() > kMaxIdLength) break;
      }
    }
    if (!sevenBit) {
      id.clear();
      AppendKept(convert(u, begin, i), id);
    }
    if (id.size() > kMaxIdLength) {
      plat::DebugPrintf("LoadIdList: line %zu is %zu bytes long, more than %zu", line, id.size(),
                        kMaxIdLength);
      return false;
    }
    if (!id.empty() && (entries.empty() || entries.back().id != id)) {
      entries.push_back(IdEntry{std::string(id), 0});
    }
    ++i;  // past the LF
    ++line;
  }
  return true;
}

template <bool kBigEndian>
bool SplitUtf16(const unsigned char* p, std::size_t size, std::vector<IdEntry>& entries) {
  if (size % 2 != 0) {
    // A UTF-16 file cut in the middle of a unit: its last ID may be cut too.
    plat::DebugPrintf("LoadIdList: UTF-16 text ends in half a unit");
    return false;
  }
  return SplitEntries(Utf16Units<kBigEndian>{p, size / 2}, Utf16Line{}, entries);
}

}  // namespace

std::int32_t DecodeIdList(std::string_view bytes, IdList& list) {
  const TextEncoding encoding = DetectTextEncoding(bytes.data(), bytes.size());
  const std::size_t mark = MarkLength(encoding);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + mark;
  const std::size_t size = bytes.size() - mark;
  if (size == 0) return 0;

  std::vector<IdEntry> entries;
  bool ok = false;
  switch (encoding) {
    case TextEncoding::kUtf16BeMark:
      ok = SplitUtf16<true>(p, size, entries);
      break;
    case TextEncoding::kUtf16LeMark:
    case TextEncoding::kUtf16Le:
      ok = SplitUtf16<false>(p, size, entries);
      break;
    case TextEncoding::kUtf8Mark:
    case TextEncoding::kUtf8:
      ok = SplitEntries(ByteUnits{p, size}, Utf8Line{}, entries);
      break;
    case TextEncoding::kSevenBit:
    case TextEncoding::kAnsi:
      ok = SplitEntries(ByteUnits{p, size}, AnsiLine{}, entries);
      break;
  }
  if (!ok) return 0;
  list.entries = std::move(entries);
  list.currentIndex = 0;
  return 1;
}

std::int32_t LoadIdList(IdList& list, std::string_view path) {
  std::string bytes;
  // Sizes from 4 GiB on are refused; the read is one call into one buffer.
  if (!plat::ReadWholeFile(plat::NativePath(path), bytes, UINT64_C(0xFFFFFFFF))) return 0;
  return DecodeIdList(bytes, list);
}

void TakeNextListValue(IdList& list, std::string& text) {
  while (list.currentIndex >= 0 &&
         static_cast<std::size_t>(list.currentIndex) < list.entries.size()) {
    const IdEntry& entry = list.entries[static_cast<std::size_t>(list.currentIndex)];
    if (entry.used == 0) {
      text = entry.id;
      return;
    }
    ++list.currentIndex;
  }
  text.clear();
}

}  // namespace velk
