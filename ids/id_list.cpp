#include "ids/id_list.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "config/text_encoding.h"
#include "ids/list_edit.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/file_reader.h"
#include "platform/memory.h"
#include "platform/paths.h"

namespace velk {
namespace {

// Room reserved in every new list, so that lists of usual size fill without
// reallocation.
constexpr std::size_t kReservedEntries = 1024;

// List files are read in pieces of this size (even, so that a piece never
// splits a 16-bit unit); only the line that runs across a piece's end is
// carried over. A list of a million IDs thus never sits in memory twice:
// once as file text and once as entries.
constexpr std::size_t kPieceSize = std::size_t{1} << 20;

// A list's storage reserved at most at once (entries, bytes of text), and
// mapped in ahead at most (bytes of each block); larger lists grow.
constexpr std::size_t kMaxForeseen = std::size_t{1} << 24;
constexpr std::size_t kPrefaultBytes = std::size_t{64} << 20;

// Files from 4 GiB on are refused.
constexpr std::uint64_t kMaxFileSize = UINT64_C(0xFFFFFFFF);

// Characters dropped anywhere in a list file: IDs never contain them.
bool IsDropped(unsigned c) { return c == '\r' || c == ' ' || c == '\t'; }

// Control characters no text list holds (NUL is told apart): a file with
// one is not text, and its "IDs" would be burned as they are.
bool IsBinaryControl(unsigned c) { return c != 0 && c < 0x20 && c != '\n' && !IsDropped(c); }

// Records why a load failed, when the caller asked.
void SetError(ListLoadError* error, ListLoadFault fault, std::size_t line = 0) {
  if (error != nullptr) *error = ListLoadError{fault, line};
}

// Views of the text to decode as a sequence of character units: bytes, or
// 16-bit units of either byte order.
struct ByteUnits {
  static constexpr std::size_t kWidth = 1;
  const unsigned char* p;
  std::size_t size;
  unsigned operator[](std::size_t i) const { return p[i]; }
};

template <bool kBigEndian>
struct Utf16Units {
  static constexpr std::size_t kWidth = 2;
  const unsigned char* p;
  std::size_t size;
  unsigned operator[](std::size_t i) const {
    const unsigned a = p[2 * i];
    const unsigned b = p[2 * i + 1];
    return kBigEndian ? (a << 8) | b : a | (b << 8);
  }
};

// Converters of one line holding characters beyond 7 bits into the ANSI
// code page; characters the code page lacks become its replacement, and
// spelled tells whether the line came through whole (it converts back to
// what it was).
struct Utf8Line {
  std::string operator()(const ByteUnits& u, std::size_t begin, std::size_t end,
                         bool& spelled) const {
    const std::string_view line(reinterpret_cast<const char*>(u.p) + begin, end - begin);
    std::string ansi = plat::Utf8ToAnsi(line);
    spelled = plat::AnsiToUtf8(ansi) == line;
    return ansi;
  }
};

// ANSI text goes through UTF-16 and back so that malformed sequences come out
// as replacement characters, exactly as text of the other encodings does.
struct AnsiLine {
  std::string operator()(const ByteUnits& u, std::size_t begin, std::size_t end,
                         bool& spelled) const {
    const std::string_view line(reinterpret_cast<const char*>(u.p) + begin, end - begin);
    std::string ansi = plat::Utf16ToAnsi(plat::AnsiToUtf16(line));
    spelled = ansi == line;
    return ansi;
  }
};

// Each 16-bit unit is one character: the halves of a surrogate pair are not
// joined, and each becomes a replacement character.
struct Utf16Line {
  template <typename Units>
  std::string operator()(const Units& u, std::size_t begin, std::size_t end, bool& spelled) const {
    std::u16string wide;
    wide.reserve(end - begin);
    bool halves = false;
    for (std::size_t i = begin; i < end; ++i) {
      const unsigned c = u[i];
      const bool half = c >= 0xD800 && c <= 0xDFFF;
      halves = halves || half;
      wide.push_back(half ? u'\xFFFD' : static_cast<char16_t>(c));
    }
    std::string ansi = plat::Utf16ToAnsi(wide);
    spelled = !halves && plat::AnsiToUtf16(ansi) == wide;
    return ansi;
  }
};

// Counts the lines that hold something besides dropped characters: an upper
// bound of the entries, so that the list is allocated once at its final
// size. Fed piece by piece; a line may run across pieces.
class LineCounter {
 public:
  template <typename Units>
  void Feed(const Units& u) {
    for (std::size_t i = 0; i < u.size; ++i) {
      const unsigned c = u[i];
      if (c == '\n') {
        count_ += filled_ ? 1 : 0;
        filled_ = false;
      } else if (!IsDropped(c)) {
        filled_ = true;
        ++kept_;
      }
    }
  }
  std::size_t Total() const { return count_ + (filled_ ? 1 : 0); }
  // Characters kept: the text the entries need when every character stays
  // one byte (7-bit text); a hint for the rest.
  std::size_t KeptUnits() const { return kept_; }

 private:
  std::size_t count_ = 0;
  std::size_t kept_ = 0;
  bool filled_ = false;
};

// Whether a and b hold the same bytes; inline, eight bytes at a time, for
// the comparison of every entry with the one before it. IDs of a list
// mostly differ near their end, so the last eight bytes are compared first.
bool SameText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  const auto word = [](std::string_view s, std::size_t at) {
    std::uint64_t w = 0;
    std::memcpy(&w, s.data() + at, sizeof w);
    return w;
  };
  if (word(a, n - 8) != word(b, n - 8)) return false;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    if (word(a, i) != word(b, i)) return false;
  }
  return true;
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

// Turns lines into entries: drops CR, space and tab, skips empty lines and
// repeats of the entry before. Lines of 7-bit characters, the usual case,
// are copied unit by unit; only lines with other characters go through the
// code-page conversion.
class EntryCollector {
 public:
  // Sized for entries IDs of textBytes bytes in all (from a count of the
  // text or of its first piece); a list that turns out larger grows.
  // Only the first kPrefaultBytes of each block are mapped in ahead, and no
  // more than kMaxForeseen is reserved: a foresight from an odd first piece
  // (dense, the rest blank) costs address space, not memory.
  EntryCollector(std::size_t entries, std::size_t textBytes) {
    list_.Reserve(std::clamp(entries, kReservedEntries, kMaxForeseen),
                  std::min(textBytes, kMaxForeseen));
    list_.ForEachReservedBlock([](void* data, std::size_t bytes) {
      plat::PrefaultForWrite(data, std::min(bytes, kPrefaultBytes));
    });
  }

  // Splits u at LF and adds every line that ends there; with last set, the
  // text after the last LF is a line too. Returns the index of the first
  // unit not used (the start of an unfinished line), or npos when the list
  // cannot be loaded (error() says why): a NUL or other control character,
  // or an entry longer than kMaxIdLength.
  // An unfinished line must come back at the start of the next call's u,
  // followed by the next piece: its units already looked at are not looked
  // at again, so a line running over many pieces costs its length once.
  template <typename Units, typename ConvertLine>
  std::size_t AddLines(const Units& u, bool last, ConvertLine convert) {
    std::size_t begin = 0;
    std::size_t i = std::exchange(scanned_, 0);
    while (i < u.size) {
      for (; i < u.size; ++i) {
        const unsigned c = u[i];
        // The usual unit, a printable 7-bit character of a 7-bit line, takes
        // one test. Such characters stay one byte each in every code page,
        // so at kMaxIdLength of them the entry is too long already; the rest
        // of the line cannot help.
        if (c > ' ' && c < 0x80 && sevenBit_) {
          if (keptCount_ == kMaxIdLength) return ReportTooLong();
          kept_[keptCount_++] = static_cast<char>(c);
          continue;
        }
        if (c == '\n') break;
        if (c == 0) {
          plat::DebugPrintf("LoadIdList: NUL character in line %zu", line_);
          return Failed(ListLoadFault::kNulCharacter);
        }
        if (IsBinaryControl(c)) {
          plat::DebugPrintf("LoadIdList: control character %u in line %zu", c, line_);
          return Failed(ListLoadFault::kBinary);
        }
        if (IsDropped(c)) continue;
        if (sevenBit_) {
          // The first character beyond 7 bits: the line is converted at
          // its end, and from here on only its length in units is judged.
          sevenBit_ = false;
          units_ = keptCount_;
        }
        if (++units_ > kMaxLineUnits) return ReportTooLong();
      }
      if (i == u.size && !last) {  // finished by a later piece
        scanned_ = i - begin;
        return begin;
      }
      std::string_view id(kept_, keptCount_);
      bool spelled = true;
      if (!sevenBit_) {
        ++convertedLines_;
        converted_.clear();
        AppendKept(convert(u, begin, i, spelled), converted_);
        id = converted_;
      }
      if (!Add(id, spelled)) return kFailed;
      ++i;  // past the LF
      begin = i;
      sevenBit_ = true;
      keptCount_ = 0;
      units_ = 0;
    }
    return u.size;
  }

  IdList& list() { return list_; }
  const ListLoadError& error() const { return error_; }
  // Lines that went through the code-page conversion so far.
  std::size_t convertedLines() const { return convertedLines_; }

  static constexpr std::size_t kFailed = static_cast<std::size_t>(-1);

 private:
  // A character takes at most four units (a UTF-8 sequence; a double-byte
  // character takes two, a UTF-16 unit or a malformed byte one) and gives at
  // least one byte that is kept: conversion never turns a character into a
  // dropped one. A line with more units than this other than dropped ones
  // therefore cannot give an ID that fits, and is refused before it is held
  // and converted whole (a list with CR-only line ends is one such line).
  static constexpr std::size_t kMaxLineUnits = 4 * kMaxIdLength;

  std::size_t Failed(ListLoadFault fault) {
    error_ = ListLoadError{fault, line_};
    return kFailed;
  }

  std::size_t ReportTooLong() {
    plat::DebugPrintf("LoadIdList: the ID in line %zu is longer than %zu bytes", line_,
                      kMaxIdLength);
    return Failed(ListLoadFault::kLineTooLong);
  }

  bool Add(std::string_view id, bool spelled) {
    if (id.size() > kMaxIdLength) {
      ReportTooLong();
      return false;
    }
    if (!id.empty() && (list_.empty() || !SameText(list_.id(list_.size() - 1), id))) {
      list_.AppendFromLine(id, line_, spelled);
    }
    ++line_;
    return true;
  }

  IdList list_;
  char kept_[kMaxIdLength] = {};  // the current line's 7-bit characters
  std::size_t keptCount_ = 0;
  std::size_t units_ = 0;    // units other than dropped ones of a line beyond 7 bits
  bool sevenBit_ = true;     // no character of the current line beyond 7 bits so far
  std::size_t scanned_ = 0;  // units of an unfinished line looked at already
  std::string converted_;    // the current line, when it needed conversion
  std::size_t convertedLines_ = 0;
  std::size_t line_ = 1;
  ListLoadError error_;
};

// The decoding of one encoding: how units are viewed and how a line with
// characters beyond 7 bits is converted.
template <typename Units, typename ConvertLine>
struct Codec {
  using UnitsType = Units;
  static Units View(const unsigned char* p, std::size_t bytes) {
    return Units{p, bytes / Units::kWidth};
  }
  static LineCounter CountLines(const unsigned char* p, std::size_t bytes) {
    LineCounter counter;
    counter.Feed(View(p, bytes));
    return counter;
  }
  static std::size_t AddLines(EntryCollector& c, const unsigned char* p, std::size_t bytes,
                              bool last) {
    return c.AddLines(View(p, bytes), last, ConvertLine{});
  }
};

using Utf16LeCodec = Codec<Utf16Units<false>, Utf16Line>;
using Utf16BeCodec = Codec<Utf16Units<true>, Utf16Line>;
using Utf8Codec = Codec<ByteUnits, Utf8Line>;
using AnsiCodec = Codec<ByteUnits, AnsiLine>;

// Calls f with the codec of the encoding.
template <typename F>
auto WithCodec(TextEncoding encoding, F f) {
  switch (encoding) {
    case TextEncoding::kUtf16BeMark:
      return f(Utf16BeCodec{});
    case TextEncoding::kUtf16LeMark:
    case TextEncoding::kUtf16Le:
      return f(Utf16LeCodec{});
    case TextEncoding::kUtf8Mark:
    case TextEncoding::kUtf8:
      return f(Utf8Codec{});
    case TextEncoding::kSevenBit:
    case TextEncoding::kAnsi:
      break;
  }
  return f(AnsiCodec{});
}

bool IsUtf16(TextEncoding e) {
  return e == TextEncoding::kUtf16BeMark || e == TextEncoding::kUtf16LeMark ||
         e == TextEncoding::kUtf16Le;
}

// A UTF-16 text of an odd byte count ends in half a unit: the file was cut,
// and its last ID may be cut too.
bool HasHalfUnit(TextEncoding e, std::uint64_t textBytes) {
  if (IsUtf16(e) && textBytes % 2 != 0) {
    plat::DebugPrintf("LoadIdList: UTF-16 text ends in half a unit");
    return true;
  }
  return false;
}

// A loaded list replaces the old one as a whole, its search starting at the top.
void Replace(IdList& list, IdList& loaded) {
  loaded.currentIndex = 0;
  list.Swap(loaded);
}

// The list's size foreseen from its first piece of pieceBytes bytes (what
// counted counted) for a text of textBytes bytes: the entries and their
// text grow in proportion. Exact when the piece is the whole text.
std::pair<std::size_t, std::size_t> ForeseenSize(const LineCounter& counted, std::size_t pieceBytes,
                                                 std::uint64_t textBytes) {
  if (pieceBytes == 0) return {0, 0};
  const double scale = static_cast<double>(textBytes) / static_cast<double>(pieceBytes);
  const auto grown = [scale](std::size_t n) {
    return static_cast<std::size_t>(static_cast<double>(n) * scale) + 1;
  };
  return {grown(counted.Total()), grown(counted.KeptUnits())};
}

// Decodes the file's text (from offset to its end) in one pass over its
// pieces: each piece is split into lines, converted and de-duplicated as it
// is read, and the list sized from the first piece. Text without a mark
// (encoding kSevenBit) is UTF-8 until the walk over the pieces read so far
// says otherwise; should it say ANSI after a line beyond 7 bits was
// converted as UTF-8, the text is decoded again from its start as ANSI
// (the one case where the file is read twice). Returns false, with the
// reason in error, on a short read or when the text does not decode.
bool DecodePieces(const plat::FileReader& file, std::uint64_t offset, TextEncoding encoding,
                  std::size_t pieceSize, std::vector<unsigned char>& buffer, IdList& out,
                  ListLoadError* error) {
  const std::uint64_t end = file.size();
  bool walking = encoding == TextEncoding::kSevenBit;  // not decided yet
  Utf8Walk utf8(end);
  std::optional<EntryCollector> collector;
  std::size_t held = 0;  // bytes of an unfinished line at the buffer's start
  for (std::uint64_t at = offset; at < end;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, end - at));
    if (buffer.size() < held + n) buffer.resize(held + n);
    unsigned char* piece = buffer.data() + held;
    if (!file.ReadAt(at, piece, n)) {
      SetError(error, ListLoadFault::kUnreadable);
      return false;
    }
    at += n;
    if (walking) {
      walking = !utf8.Feed(piece, n);
      const TextEncoding verdict = utf8.Verdict();
      if (verdict == TextEncoding::kAnsi && collector && collector->convertedLines() != 0) {
        return DecodePieces(file, offset, TextEncoding::kAnsi, pieceSize, buffer, out, error);
      }
      encoding = verdict == TextEncoding::kAnsi ? verdict : TextEncoding::kUtf8;
    }
    std::size_t used = 0;  // bytes of whole lines at the buffer's start
    const bool added = WithCodec(encoding, [&](auto codec) {
      using C = decltype(codec);
      if (!collector) {
        const auto [entries, textBytes] = ForeseenSize(C::CountLines(piece, n), n, end - offset);
        collector.emplace(entries, textBytes);
      }
      const std::size_t units = C::AddLines(*collector, buffer.data(), held + n, at == end);
      used = units * C::UnitsType::kWidth;
      return units != EntryCollector::kFailed;
    });
    if (!added) {
      if (error != nullptr) *error = collector->error();
      return false;
    }
    held = held + n - used;
    if (used != 0) std::memmove(buffer.data(), buffer.data() + used, held);
  }
  if (!collector) {
    SetError(error, ListLoadFault::kEmpty);
    return false;
  }
  out.Swap(collector->list());
  return true;
}

}  // namespace

std::int32_t DecodeIdList(std::string_view bytes, IdList& list, ListLoadError* error) {
  const TextEncoding encoding = DetectTextEncoding(bytes.data(), bytes.size());
  const std::size_t mark = MarkLength(encoding);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + mark;
  const std::size_t size = bytes.size() - mark;
  if (size == 0) {
    SetError(error, ListLoadFault::kEmpty);
    return 0;
  }
  if (HasHalfUnit(encoding, size)) {
    SetError(error, ListLoadFault::kHalfUnit);
    return 0;
  }
  const bool ok = WithCodec(encoding, [&](auto codec) {
    using C = decltype(codec);
    const LineCounter counted = C::CountLines(p, size);
    EntryCollector collector(counted.Total(), counted.KeptUnits());
    if (C::AddLines(collector, p, size, true) == EntryCollector::kFailed) {
      if (error != nullptr) *error = collector.error();
      return false;
    }
    Replace(list, collector.list());
    return true;
  });
  return ok ? 1 : 0;
}

namespace {

ListLoadFault FaultOf(plat::OpenRefusal refusal) {
  switch (refusal) {
    case plat::OpenRefusal::kMissing:
      return ListLoadFault::kMissing;
    case plat::OpenRefusal::kDenied:
      return ListLoadFault::kDenied;
    case plat::OpenRefusal::kNotRegular:
      return ListLoadFault::kNotRegular;
    default:
      return ListLoadFault::kUnreadable;
  }
}

}  // namespace

std::int32_t LoadIdListInPieces(IdList& list, std::string_view path, std::size_t pieceSize,
                                ListLoadError* error) {
  plat::FileReader file;
  plat::OpenRefusal refusal = plat::OpenRefusal::kNone;
  if (!file.Open(plat::NativePath(path), &refusal)) {
    SetError(error, FaultOf(refusal));
    return 0;
  }
  if (file.size() == 0 || file.size() > kMaxFileSize) {
    SetError(error, file.size() == 0 ? ListLoadFault::kEmpty : ListLoadFault::kTooLarge);
    return 0;
  }

  unsigned char head[3] = {};
  const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, file.size()));
  if (!file.ReadAt(0, head, headSize)) {
    SetError(error, ListLoadFault::kUnreadable);
    return 0;
  }
  TextEncoding encoding = DetectTextEncoding(head, headSize);
  const std::size_t mark = MarkLength(encoding);

  // UTF-16 without a mark is told from other text by a test over the whole
  // data; such files are read whole and decoded in memory.
  if (mark == 0 && headSize >= 2 && head[0] != 0 && head[1] == 0) {
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    if (!file.ReadAt(0, bytes.data(), bytes.size())) {
      SetError(error, ListLoadFault::kUnreadable);
      return 0;
    }
    return DecodeIdList(bytes, list, error);
  }
  if (mark == 0) encoding = TextEncoding::kSevenBit;  // the walk over the pieces decides
  if (file.size() == mark) {
    SetError(error, ListLoadFault::kEmpty);
    return 0;
  }
  if (HasHalfUnit(encoding, file.size() - mark)) {
    SetError(error, ListLoadFault::kHalfUnit);
    return 0;
  }

  pieceSize = std::max<std::size_t>(2, (pieceSize + 1) / 2 * 2);  // whole 16-bit units
  std::vector<unsigned char> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, file.size())));
  IdList loaded;
  if (!DecodePieces(file, mark, encoding, pieceSize, buffer, loaded, error)) return 0;
  Replace(list, loaded);
  return 1;
}

std::int32_t LoadIdList(IdList& list, std::string_view path, ListLoadError* error) {
  // Stamped before it is read: a file changed while it is read shows as
  // changed at the next look.
  ListFileStamp stamp;
  const bool stamped = StampListFile(path, stamp);
  const std::int32_t loaded = LoadIdListInPieces(list, path, kPieceSize, error);
  if (loaded != 0) list.stamp = stamped ? stamp : ListFileStamp{};
  return loaded;
}

void TakeNextListValue(IdList& list, std::string& text) {
  while (list.currentIndex >= 0 && static_cast<std::size_t>(list.currentIndex) < list.size()) {
    const auto i = static_cast<std::size_t>(list.currentIndex);
    if (list.used(i) == 0) {
      text = list.id(i);
      return;
    }
    ++list.currentIndex;
  }
  text.clear();
}

}  // namespace velk
