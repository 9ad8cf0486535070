// How the pool's statements find a value: by the key it is compared by
// (velk.value_key in pg_claims_step.cpp; ValueKey in journal_rules.h is
// the station's side), so that a MAC address is found in any spelling.
#pragma once

#include <string>

namespace velk::record::pg {

// A condition on the rows of velk.attempt_value (columns value_key and
// kind, after prefix, such as "v.") matching the value in parameter
// $param: the key index serves the first half.
inline std::string ValueMatches(const std::string& prefix, int param) {
  const std::string p = "$" + std::to_string(param);
  return "(" + prefix + "value_key IN (" + p + ", velk.mac_key(" + p + ")) AND " + prefix +
         "value_key = velk.value_key(" + prefix + "kind, " + p + "))";
}

}  // namespace velk::record::pg
