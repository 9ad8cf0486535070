#include "ids/text_encoding.h"

#include "platform/text_unicode.h"

namespace velk {
namespace {

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

// Walks the bytes for UTF-8 without a mark. Only two- and three-byte
// sequences count as UTF-8; a sequence cut off by the end of the data still
// does, since list files are often cut after a partial last line.
TextEncoding WalkBytes(const unsigned char* p, std::size_t n) {
  bool high = false;
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b == 0) return TextEncoding::kAnsi;
    if (b < 0x80) {
      ++i;
      continue;
    }
    high = true;
    if (b <= 0xBF) return TextEncoding::kAnsi;
    if (b <= 0xDF) {
      if (i + 1 == n) return TextEncoding::kUtf8;
      if (b == 0xC0 || !IsContinuation(p[i + 1])) return TextEncoding::kAnsi;
      i += 2;
      continue;
    }
    if (b <= 0xEF) {
      if (i + 2 >= n) return TextEncoding::kUtf8;
      if (b == 0xE0 || !IsContinuation(p[i + 1]) || !IsContinuation(p[i + 2])) {
        return TextEncoding::kAnsi;
      }
      i += 3;
      continue;
    }
    return TextEncoding::kAnsi;
  }
  return high ? TextEncoding::kUtf8 : TextEncoding::kSevenBit;
}

}  // namespace

std::size_t MarkLength(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf16BeMark:
    case TextEncoding::kUtf16LeMark:
      return 2;
    case TextEncoding::kUtf8Mark:
      return 3;
    default:
      return 0;
  }
}

TextEncoding DetectTextEncoding(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return TextEncoding::kSevenBit;
  const auto* p = static_cast<const unsigned char*>(data);
  if (length >= 2 && p[0] == 0xFE && p[1] == 0xFF) return TextEncoding::kUtf16BeMark;
  if (length >= 2 && p[0] == 0xFF && p[1] == 0xFE) return TextEncoding::kUtf16LeMark;
  if (length >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return TextEncoding::kUtf8Mark;
  if (length >= 2 && p[0] != 0 && p[1] == 0 && plat::IsTextUnicode(p, length)) {
    return TextEncoding::kUtf16Le;
  }
  return WalkBytes(p, length);
}

}  // namespace velk
