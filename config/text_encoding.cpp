/*
 * Guesses a text's encoding from its bytes: a leading mark decides first, then a test for UTF-16LE
 * without a mark, then Utf8Walk, which tells seven-bit, UTF-8 and code-page text apart. The walk
 * keeps its state between Feed calls, so text may come in pieces if its total length is known
 * beforehand.
 */
#include "config/text_encoding.h"

#include "platform/text_unicode.h"

namespace velk {
namespace {

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

}  // namespace

bool Utf8Walk::Feed(const unsigned char* p, std::size_t n) {
  for (std::size_t k = 0; k < n && !done_; ++k, ++pos_) {
    const unsigned char b = p[k];
    if (need_ > 0) {
      if (!IsContinuation(b)) {
        verdict_ = TextEncoding::kAnsi;
        done_ = true;
      }
      --need_;
      continue;
    }
    if (b == 0) {
      verdict_ = TextEncoding::kAnsi;
      done_ = true;
    } else if (b >= 0x80) {
      high_ = true;
      // Four-byte leads (0xF0 and up) count as code-page text here, as does a continuation byte
      // without a lead.
      if (b <= 0xBF || b >= 0xF0) {
        verdict_ = TextEncoding::kAnsi;
        done_ = true;
      } else if (pos_ + (b <= 0xDF ? 1 : 2) >= total_) {
        verdict_ = TextEncoding::kUtf8;  // a sequence cut off by the end
        done_ = true;
      } else if (b == 0xC0 || b == 0xE0) {
        verdict_ = TextEncoding::kAnsi;
        done_ = true;
      } else {
        need_ = b <= 0xDF ? 1 : 2;
      }
    }
  }
  return done_;
}

TextEncoding Utf8Walk::Verdict() const {
  if (done_) return verdict_;
  return high_ ? TextEncoding::kUtf8 : TextEncoding::kSevenBit;
}

// The number of bytes to skip before the text; kUtf16Le stands for text without a mark, so it
// gives 0.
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
  // Has to come before the walk, where the zero byte in 41 00 42 00 would give kAnsi.
  if (length >= 2 && p[0] != 0 && p[1] == 0 && plat::IsTextUnicode(p, length)) {
    return TextEncoding::kUtf16Le;
  }
  Utf8Walk walk(length);
  walk.Feed(p, length);
  return walk.Verdict();
}

}  // namespace velk
