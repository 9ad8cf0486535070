/*
 * Turns a class identifier's text into its 16-byte layout: digit pairs are decoded in text order
 * into a local array and reordered into out only once all are valid.
 */
#include "platform/device_change.h"

namespace velk {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseClassId(std::string_view text, ClassId& out) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  std::uint8_t bytes[16];
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Each group between hyphens has an even number of digits, so text[i + 1] stays in range; the
    // last pair is at 34 and 35.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  // The first three groups are stored little-endian.
  const std::size_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // Text starting "01234567" is stored as 67 45 23 01.
  for (std::size_t i = 0; i < 16; ++i) out[i] = bytes[order[i]];
  return true;
}

}  // namespace velk
