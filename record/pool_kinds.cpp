/*
 * Names an item's kind as the pool stores it and checks whether a value fits that kind, answering
 * with the reason when it does not.
 */
#include "record/pool_kinds.h"

#include "config/item.h"
#include "ids/value_rules.h"

namespace velk::record {

const char* PoolKindName(std::int32_t kind) { return kind == kKindMac ? "mac" : "char"; }

std::string PoolKindOrDefault(const std::string& kind) {
  return kind.empty() ? PoolKindName(kKindText) : kind;
}

std::string WhyNotOfKind(const std::string& kind, const std::string& value) {
  if (value.size() >= kTextSize) {
    return "longer than " + std::to_string(kTextSize - 1) + " bytes";
  }
  if (PoolKindOrDefault(kind) == PoolKindName(kKindMac)) {
    std::string mac = value;
    // FormatMacValue works on the copy: a value it would change is refused, not corrected.
    if (FormatMacValue(mac) == 0 || mac != value) return "not a MAC address in the colon form";
    if (!MacDigitsAreHex(value)) return "a MAC address whose digits are not all hexadecimal";
  }
  return "";
}

}  // namespace velk::record
