#include "workflow/gang_slots.h"

namespace velk {

bool SlotAccepts(const SlotSpec& slot, const UnitPlace& place) {
  switch (slot.accepts) {
    case SlotAccepts::kPort:
      return !place.simulated && !place.port.empty() && place.port == slot.match;
    case SlotAccepts::kSerial:
      return !place.serial.empty() && place.serial == slot.match;
    case SlotAccepts::kSim:
      return place.simulated && !place.port.empty() && place.port == slot.match;
  }
  return false;
}

int SlotForPlace(const std::vector<SlotSpec>& specs, const UnitPlace& place) {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (SlotAccepts(specs[i], place)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace velk
