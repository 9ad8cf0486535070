#include "ids/value_rules.h"

#include <utility>

#include "platform/codepage.h"

namespace velk {

namespace {

constexpr std::size_t kMacLength = 17;      // "00:11:22:33:44:55"
constexpr std::size_t kBareMacLength = 12;  // "001122334455"

std::string_view FieldText(const char* field, std::size_t size) {
  return std::string_view(field, strnlen(field, size));
}

bool IsMacSeparator(char c) { return c == ':' || c == '-' || c == '.'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The twelve digits of text in upper case, or empty when text is not a MAC.
std::string MacDigits(std::string_view text) {
  std::string digits;
  digits.reserve(kBareMacLength);
  for (const char c : text) {
    if (IsMacSeparator(c)) continue;
    if (!IsHexDigit(c) || digits.size() == kBareMacLength) return {};
    digits.push_back(c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (digits.size() != kBareMacLength) return {};
  return digits;
}

}  // namespace

std::string MacRecordKey(std::string_view text) {
  std::string digits = MacDigits(text);
  return digits.empty() ? std::string(text) : digits;
}

bool MacDigitsAreHex(std::string_view text) { return !MacDigits(text).empty(); }

std::int32_t FormatBurnableMac(std::string& text) {
  if (!MacDigitsAreHex(text)) return 0;
  return FormatMacValue(text);
}

std::string StagedValue(std::int32_t sourceMode, std::int32_t kind, const std::string& text) {
  std::string staged = text;
  if (kind == kKindMac) FormatMacValue(staged);
  if (sourceMode == kSourceScan || sourceMode == kSourceAutoIncrease) {
    staged = plat::FoldUpper(staged);
  }
  return staged;
}

bool RadixCounts(std::int32_t radix) { return radix == 10 || radix == 16; }

std::int32_t FormatMacValue(std::string& text) {
  if (text.size() == kMacLength) return text[2] == ':' ? 1 : 0;
  if (text.size() != kBareMacLength) return 0;
  std::string colon;
  colon.reserve(kMacLength);
  for (std::size_t i = 0; i < kBareMacLength; i += 2) {
    if (i != 0) colon.push_back(':');
    colon.append(text, i, 2);
  }
  text = std::move(colon);
  return 1;
}

void SplitSpec(std::string_view spec, std::vector<std::string>& parts) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t sep = plat::FindChar(spec, '_', begin);
    const std::size_t end = sep == std::string_view::npos ? spec.size() : sep;
    parts.emplace_back(plat::Trim(spec.substr(begin, end - begin)));
    if (sep == std::string_view::npos) return;
    begin = sep + 1;
  }
}

std::int32_t CheckValueSpec(const IdItem& item) {
  const std::string_view specText = FieldText(item.pattern, sizeof item.pattern);
  if (specText.empty()) return 1;
  const std::string value = plat::FoldUpper(plat::Trim(FieldText(item.value, sizeof item.value)));
  std::vector<std::string> patterns;
  SplitSpec(plat::FoldUpper(specText), patterns);
  for (const std::string& pattern : patterns) {
    const std::size_t wildcard = plat::FindChar(pattern, '?');
    // A pattern without '?' is not a pattern; it matches nothing.
    if (pattern.empty() || wildcard == std::string_view::npos) continue;
    if (value.size() == pattern.size() && value.compare(0, wildcard, pattern, 0, wildcard) == 0) {
      return 1;
    }
  }
  return 0;
}

void IncrementValue(std::int32_t radix, char* text, std::size_t length) {
  if ((radix != 10 && radix != 16) || text == nullptr) return;
  std::size_t i = length;
  while (i > 0) {
    --i;
    char& c = text[i];
    if (radix == 16 && c == '9') {
      c = 'A';
      return;
    }
    if (c == (radix == 16 ? 'F' : '9')) {
      c = '0';
      continue;  // carry into the byte before
    }
    // A byte 0xFF would become NUL and end the value early; such a text is
    // no counter, so it stays as it is. The carry so far is undone.
    if (static_cast<unsigned char>(c) == 0xFF) {
      for (std::size_t k = i + 1; k < length; ++k) text[k] = radix == 16 ? 'F' : '9';
      return;
    }
    c = static_cast<char>(static_cast<unsigned char>(c) + 1);
    return;
  }
  // The carry ran past the first byte: every byte is '0' now, the counter
  // wrapped at its width.
}

void IncrementValue(std::int32_t radix, std::string& text) {
  IncrementValue(radix, text.data(), text.size());
}

}  // namespace velk
