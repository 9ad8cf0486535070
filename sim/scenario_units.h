// The names a scenario gives the units it plugs: "scene-NNNN" (four digits
// at least), numbered on from the highest number a unit of an earlier
// scenario left in the simulator folder, so that a second run in the same
// folder never plugs a fresh unit over what a unit of the first one stored.
#pragma once

#include <string>
#include <vector>

namespace velk::sim {

// "scene-0001" for 1; more digits when the number needs them.
std::string ScenarioUnitName(unsigned long long number);

// The number of the first unit a scenario plugs in a folder holding the
// entries named (sockets, private areas, serial files...): one above the
// highest "scene-N" any of them belongs to, 1 when none does.
unsigned long long FirstFreeScenarioNumber(const std::vector<std::string>& entries);

}  // namespace velk::sim
