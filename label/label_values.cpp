/*
 * Finds a unit's values by name and puts them into template text: Expand asks LookUp for the value
 * of a placeholder and leaves the form it is written in to the caller's ValueWriter.
 */
#include "label/label_values.h"

namespace velk::label {

bool LookUp(const LabelValues& values, std::string_view name, std::string& value) {
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"STATION", &values.station},
      {"TIME", &values.time},
      {"ATTEMPT", &values.attempt},
      {"SLOT", &values.slot},
  };
  // The station's own fields are tried before the items, so an item named TIME is never found;
  // names match by exact case.
  for (const auto& [field, text] : fields) {
    if (name == field) {
      value = *text;
      return true;
    }
  }
  for (const auto& [item, text] : values.items) {
    if (name == item) {
      value = text;
      return true;
    }
  }
  return false;
}

std::string UnitText(const LabelValues& values) {
  std::string text;
  for (const auto& [item, value] : values.items) {
    text += (text.empty() ? "" : " ") + item + ":" + value;
  }
  return text;
}

bool Expand(std::string_view text, const LabelValues& values, ValueWriter write, std::string& out,
            std::string& why) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = text.find("${", i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('}', open + 2);
    if (close == std::string_view::npos) {
      why = "a ${ without its closing }";
      out.clear();
      return false;
    }
    // In "A${SN}B" open is 1 and close 5, so the name is the 2 characters from 3, and the scan
    // goes on at 6; a value that itself holds ${ is not expanded again.
    const std::string_view name = text.substr(open + 2, close - open - 2);
    std::string value;
    if (!LookUp(values, name, value)) {
      why = "${" + std::string(name) + "} names no item and no field of the station";
      out.clear();
      return false;
    }
    std::string refusal;
    if (!write(value, out, refusal)) {
      why = "${" + std::string(name) + "} = \"" + value + "\": " + refusal;
      out.clear();
      return false;
    }
    i = close + 1;
  }
  return true;
}

}  // namespace velk::label
