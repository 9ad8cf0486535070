#include "sim/scenario_units.h"

#include <cstdio>
#include <string_view>

namespace velk::sim {

namespace {

constexpr std::string_view kPrefix = "scene-";
// Numbers longer than this are nobody's unit: a scenario never gets there.
constexpr std::size_t kMaxDigits = 12;

}  // namespace

std::string ScenarioUnitName(unsigned long long number) {
  char name[32];
  std::snprintf(name, sizeof name, "scene-%04llu", number);
  return name;
}

unsigned long long FirstFreeScenarioNumber(const std::vector<std::string>& entries) {
  unsigned long long highest = 0;
  for (const std::string& entry : entries) {
    const std::string_view name(entry);
    if (name.substr(0, kPrefix.size()) != kPrefix) continue;
    // The unit's own files are NAME followed by a suffix (".sock",
    // ".area", ".serial"...); "scene-12x.area" belongs to no scenario unit.
    std::size_t end = kPrefix.size();
    unsigned long long number = 0;
    while (end < name.size() && name[end] >= '0' && name[end] <= '9' &&
           end - kPrefix.size() < kMaxDigits) {
      number = number * 10 + static_cast<unsigned long long>(name[end] - '0');
      ++end;
    }
    const bool digits = end > kPrefix.size();
    const bool ends = end == name.size() || name[end] == '.';
    if (digits && ends && number > highest) highest = number;
  }
  return highest + 1;
}

}  // namespace velk::sim
