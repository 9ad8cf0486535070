// Which encoding an ID list file is written in. List files come from many
// tools (spreadsheets, scripts, label printers), so the decision looks at
// the byte-order mark first and then at the bytes themselves.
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

// Decides the encoding of length bytes at data (data may be null when
// length is 0). Never fails: text that fits no other rule is ANSI.
TextEncoding DetectTextEncoding(const void* data, std::size_t length);

}  // namespace velk
