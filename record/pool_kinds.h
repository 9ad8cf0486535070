// The kinds of a pool's items as the pool keeps them, and which values a
// station can burn as each kind (the rules of ids/value_rules.h).
#pragma once

#include <cstdint>
#include <string>

namespace velk::record {

// "mac" for kKindMac, else "char" (the [filelist] kinds a station knows).
const char* PoolKindName(std::int32_t kind);

// An empty kind is "char".
std::string PoolKindOrDefault(const std::string& kind);

// Whether a station can burn value (UTF-8) as kind: a MAC address in the
// colon form it is burned in with twelve hexadecimal digits, and no value longer than an item's
// value field holds. Empty when it can, else why not (English).
std::string WhyNotOfKind(const std::string& kind, const std::string& value);

}  // namespace velk::record
