// The burn: the values prepared for the connected device go into its
// private data area as a FAT image, then every item's source moves on.
#pragma once

#include <cstdint>

#include "workflow/station_host.h"

namespace velk {

// The burn command (burn button, Enter in the last value field, a device
// arrival under automatic operation). Reports its outcome in the log.
void OnBurn(StationHost& station);

// Builds the image from the prepared values, sends it, flags and finishes
// the device, and moves the sources on. Returns 0 after a successful burn,
// otherwise a failure code; the log carries the outcome.
int BurnDevice(StationHost& station);

}  // namespace velk
