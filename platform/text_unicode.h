// The statistical test that tells whether a buffer is UTF-16 little-endian
// text, run with every test enabled: it answers no for an odd byte count, a
// reversed byte-order mark, byte-reversed control characters (CR, LF, tab
// or space stored big-endian) or the non-character U+FFFF; yes when a unit
// has a zero byte, when the mark is present, when more than half the units
// are below 256, or when a CR, LF, tab, space or ideographic space unit is
// present; no otherwise, and no for fewer than two bytes.
#pragma once

#include <cstddef>

namespace plat {

bool IsTextUnicode(const void* data, std::size_t size);

}  // namespace plat
