/*
 * Decides in one pass over the 16-bit units whether a buffer reads as UTF-16 little-endian. A sign
 * against it returns at once, wherever it stands, while signs in favour are only gathered and
 * weighed after the last unit.
 */
#include "platform/text_unicode.h"

#include <cstdint>

namespace plat {

bool IsTextUnicode(const void* data, std::size_t size) {
  if (data == nullptr || size < 2) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t units = size / 2;
  auto unit = [bytes](std::size_t i) {
    // The low byte comes first: 41 00 gives 0x0041.
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  };

  // Signs that it is not UTF-16 LE.
  if (size % 2 != 0) return false;
  // The bytes FE FF, a big-endian mark, read this way round.
  if (unit(0) == 0xFFFE) return false;
  bool nullBytes = false;
  bool controls = false;
  std::size_t below256 = 0;
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint16_t u = unit(i);
    switch (u) {
      case 0x0D00:
      case 0x0A00:
      case 0x0900:
      case 0x2000:
        return false;  // byte-reversed control characters
      case 0xFFFF:
        return false;  // illegal character
      case 0x000D:
      case 0x000A:
      case 0x0009:
      case 0x0020:
      case 0x3000:
        controls = true;
        break;
      default:
        break;
    }
    if ((u & 0xFF) == 0 || (u >> 8) == 0) nullBytes = true;
    if (u <= 0xFF) ++below256;
  }
  if (nullBytes) return true;
  return unit(0) == 0xFEFF || below256 > units / 2 || controls;
}

}  // namespace plat
