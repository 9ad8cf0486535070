// The parts of the code-page helpers that follow from the code page alone
// (lead bytes, character lengths, cutting, folding, trimming, searching)
// and the choice of the active code page; the system's own code page and
// the conversions are each system's (linux/, windows/).
#include "platform/codepage.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/settings_table.h"

namespace plat {
namespace {

// 0 means that no code page is forced and the detected one applies.
std::atomic<unsigned> g_forced{0};

// VELKSN_CODEPAGE when it holds a code page number, else 0.
unsigned CodePageFromEnvironment() {
  const char* env = EnvironmentValue(kEnvCodePage);
  if (env == nullptr || *env == '\0') return 0;
  char* end = nullptr;
  const unsigned long n = std::strtoul(env, &end, 10);
  if (end != env && *end == '\0' && n > 0 && n < 65536) return static_cast<unsigned>(n);
  return 0;
}

bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The text must not be empty. A byte that starts no complete, well-formed sequence counts as a
// character of length 1, so damaged text is stepped through byte by byte: E2 82 AC gives 3, but E2
// 82 at the end of the text gives 1.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto b = static_cast<unsigned char>(text[0]);
  std::size_t need = 1;
  if (b >= 0xC2 && b <= 0xDF)
    need = 2;
  else if (b >= 0xE0 && b <= 0xEF)
    need = 3;
  else if (b >= 0xF0 && b <= 0xF4)
    need = 4;
  if (need > text.size()) return 1;
  for (std::size_t i = 1; i < need; ++i) {
    if (!IsUtf8Continuation(static_cast<unsigned char>(text[i]))) return 1;
  }
  return need;
}

}  // namespace

unsigned ActiveCodePage() {
  // Relaxed order is enough, since the number stands alone and no other data is published with it.
  const unsigned forced = g_forced.load(std::memory_order_relaxed);
  if (forced != 0) return forced;
  // Worked out once, on the first call that finds nothing forced; later changes to the environment
  // variable have no effect.
  static const unsigned detected = [] {
    const unsigned fromEnvironment = CodePageFromEnvironment();
    return fromEnvironment != 0 ? fromEnvironment : SystemCodePage();
  }();
  return detected;
}

// Passing 0 lifts the forced code page and brings the detected one back.
void SetActiveCodePage(unsigned codePage) { g_forced.store(codePage, std::memory_order_relaxed); }

bool IsDbcsCodePage(unsigned codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsDbcsLeadByte(unsigned codePage, unsigned char b) {
  switch (codePage) {
    case 932:
      return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
      return b >= 0x81 && b <= 0xFE;
    default:
      return false;
  }
}

// Returns 0 only for empty text and at least 1 otherwise; the scanning loops below rely on that to
// move forward. A double-byte lead byte at the very end counts as 1, which keeps them inside the
// text.
std::size_t CharLength(std::string_view text, unsigned codePage) {
  if (text.empty()) return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) return 1;
  if (codePage == kCodePageUtf8) return Utf8SequenceLength(text);
  if (IsDbcsLeadByte(codePage, b) && text.size() >= 2) return 2;
  return 1;
}

std::size_t CharLength(std::string_view text) { return CharLength(text, ActiveCodePage()); }

std::size_t FitLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  const unsigned cp = ActiveCodePage();
  std::size_t pos = 0;
  // Whole characters are added while they fit. With UTF-8 active, "ab" followed by the three bytes
  // E2 82 AC and a limit of 4 gives 2, not 4.
  while (pos < text.size()) {
    const std::size_t len = CharLength(text.substr(pos), cp);
    if (pos + len > maxBytes) break;
    pos += len;
  }
  return pos;
}

std::size_t CopyBounded(char* dst, std::size_t size, std::string_view text) {
  if (dst == nullptr || size == 0) return 0;
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const std::size_t n = FitLength(text, size - 1);
  // An empty view may carry a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(dst, text.data(), n);
  // n is at most size - 1, so at least one NUL is written; the rest of the buffer is cleared too.
  std::memset(dst + n, 0, size - n);
  return n;
}

namespace {
template <typename Fold>
std::string FoldWith(std::string_view text, Fold fold) {
  std::string out(text);
  const unsigned cp = ActiveCodePage();
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t len = CharLength(std::string_view(out).substr(pos), cp);
    // Only single ASCII bytes are folded. The second byte of a double-byte character can have the
    // value of a letter, such as 0x61 after 0x81 in code page 936, and changing it would turn the
    // character into another one. The length never changes.
    if (len == 1 && static_cast<unsigned char>(out[pos]) < 0x80) {
      out[pos] = static_cast<char>(fold(static_cast<unsigned char>(out[pos])));
    }
    pos += len;
  }
  return out;
}
}  // namespace

std::string FoldLower(std::string_view text) {
  return FoldWith(text, [](int c) { return std::tolower(c); });
}

std::string FoldUpper(std::string_view text) {
  return FoldWith(text, [](int c) { return std::toupper(c); });
}

bool EqualNoCase(const char* a, const char* b, std::size_t n) {
  // Each side up to its end or n bytes; one that ends sooner differs.
  const auto bounded = [n](const char* text) {
    // The bound is tested before the byte is read, so a field of n bytes without a NUL is not read
    // past its end.
    std::size_t length = 0;
    while (length < n && text[length] != '\0') ++length;
    return std::string_view(text, length);
  };
  return FoldUpper(bounded(a)) == FoldUpper(bounded(b));
}

std::string_view Trim(std::string_view text) {
  const unsigned cp = ActiveCodePage();
  std::size_t begin = 0;
  while (begin < text.size() && IsSpace(text[begin])) ++begin;
  // The end is found by scanning forward, because a byte seen from the back can't be told apart
  // from the second half of a character. It moves past each character that is not a space: " a b
  // " gives begin 1 and end 4, so "a b". Text of spaces alone leaves end at begin and gives an
  // empty view.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    const std::size_t len = CharLength(text.substr(pos), cp);
    if (len > 1 || !IsSpace(text[pos])) end = pos + len;
    pos += len;
  }
  return text.substr(begin, end - begin);
}

std::size_t FindChar(std::string_view text, char c, std::size_t from) {
  const unsigned cp = ActiveCodePage();
  // from must lie on a character boundary, or the steps fall out of line with the characters. At
  // or past the end it gives npos, which SplitSpec uses for the empty piece after a trailing '_'.
  std::size_t pos = from;
  while (pos < text.size()) {
    const std::size_t len = CharLength(text.substr(pos), cp);
    // The length test keeps the second byte of a double-byte character from matching, such as 0x5C
    // after 0x83 in code page 932 when a backslash is searched.
    if (len == 1 && text[pos] == c) return pos;
    pos += len;
  }
  return std::string_view::npos;
}

bool KeepsSevenBit(unsigned codePage) {
  switch (codePage) {
    case 65001:
    case 936:
    case 950:
    case 932:
    case 949:
    case 20127:
    case 437:
    case 850:
    case 852:
    case 866:
    case 874:
      return true;
    default:
      return (codePage >= 1250 && codePage <= 1258) || (codePage >= 28591 && codePage <= 28599);
  }
}

std::string IconvName(unsigned codePage) {
  switch (codePage) {
    case 65001:
      return "UTF-8";
    case 936:
      return "GBK";
    case 950:
      return "BIG5";
    case 932:
      return "CP932";
    case 949:
      return "CP949";
    case 20127:
      return "ASCII";
    case 28591:
      return "ISO-8859-1";
    default:
      // Other numbers get the plain prefix, so 1252 becomes "CP1252"; whether a converter knows
      // that name is not checked here.
      return "CP" + std::to_string(codePage);
  }
}

}  // namespace plat
