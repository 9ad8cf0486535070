// What one label is made of: the unit's burned values by item, and the
// station's own fields, as the template's ${NAME} placeholders name them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::label {

struct LabelValues {
  // Item name and the value the unit received, in the items' order.
  std::vector<std::pair<std::string, std::string>> items;
  std::string station;  // ${STATION}
  std::string time;     // ${TIME}
  std::string attempt;  // ${ATTEMPT}: the burn record's attempt, empty without one
  std::string slot;     // ${SLOT}: the gang station's slot, empty on a classic station
};

// The value placeholder name stands for: STATION, TIME, ATTEMPT, SLOT, or an
// item's name. False when values has no such name.
bool LookUp(const LabelValues& values, std::string_view name, std::string& value);

// The unit as the log names it: "SN:SN000001 MAC:00:11:22:33:44:55".
std::string UnitText(const LabelValues& values);

// How a value is written into a template: returns false with why set when
// the value cannot be written there at all.
using ValueWriter = bool (*)(std::string_view value, std::string& out, std::string& why);

// Copies text to out with every ${NAME} replaced by its value through
// write. Returns false with why set on a placeholder without a closing
// brace, an unknown name, or a value write refused; out then holds nothing
// to be printed.
bool Expand(std::string_view text, const LabelValues& values, ValueWriter write, std::string& out,
            std::string& why);

}  // namespace velk::label
