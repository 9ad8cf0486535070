// Which slot of the gang a unit belongs to: the one whose [slots] line
// accepts its place (config/slots.h, device/unit_identity.h).
#pragma once

#include <string>
#include <vector>

#include "config/slots.h"
#include "device/unit_identity.h"

namespace velk {

// Whether slot accepts a unit at place: a USB port path for a USB unit, a
// simulated name for a simulated one, a serial number for either. An unknown part of
// the place (empty) is never accepted.
bool SlotAccepts(const SlotSpec& slot, const UnitPlace& place);

// The index of the first slot accepting the unit at place; -1 when none
// does (the unit is not permitted and never burned).
int SlotForPlace(const std::vector<SlotSpec>& specs, const UnitPlace& place);

}  // namespace velk
