// Which encoding a text file from outside the station is written in: ID
// list files, velkids.ini and velksn.lan. They come from many tools
// (spreadsheets, scripts, label printers, an editor), so the decision looks
// at the byte-order mark first and then at the bytes themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk {

enum class TextEncoding : std::int32_t {
  kUtf16BeMark,  // FE FF
  kUtf16LeMark,  // FF FE
  kUtf8Mark,     // EF BB BF
  kUtf16Le,      // no mark; the platform's Unicode-text test says yes
  kUtf8,         // no mark; well-formed two- and three-byte sequences seen
  kSevenBit,     // only bytes below 0x80 (or no data at all)
  kAnsi,         // anything else: the system's ANSI code page
};

// Length of the byte-order mark that starts text of this encoding (0 for
// the encodings without one).
std::size_t MarkLength(TextEncoding encoding);

// The byte walk that tells UTF-8 without a mark from 7-bit and ANSI text,
// fed in pieces so that a file can be examined without holding it whole.
// Only two- and three-byte sequences count as UTF-8; a sequence cut off by
// the end of the data still does.
class Utf8Walk {
 public:
  explicit Utf8Walk(std::uint64_t total) : total_(total) {}
  // Feeds the next bytes of the data; returns true once the verdict no
  // longer depends on the bytes still to come.
  bool Feed(const unsigned char* p, std::size_t n);
  // The verdict once every byte was fed (or Feed returned true):
  // kSevenBit, kUtf8 or kAnsi.
  TextEncoding Verdict() const;

 private:
  std::uint64_t total_;
  std::uint64_t pos_ = 0;
  int need_ = 0;  // continuation bytes still expected
  bool high_ = false;
  bool done_ = false;
  TextEncoding verdict_ = TextEncoding::kSevenBit;
};

// Decides the encoding of length bytes at data (data may be null when
// length is 0). Never fails: text that fits no other rule is ANSI.
TextEncoding DetectTextEncoding(const void* data, std::size_t length);

}  // namespace velk
