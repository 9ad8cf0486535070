#include "record/unit_identity.h"

#include "device/unit_identity.h"

namespace velk::record {

UnitIdentity DescribeUnit(const std::string& devicePath) {
  UnitIdentity unit;
  unit.devicePath = devicePath;
  // The unit's place as the device layer reads it, on every system (UTF-8:
  // the kernel's texts on Linux, ASCII ones on Windows).
  UnitPlace place;
  if (!FindUnitPlace(devicePath, place)) return unit;
  if (place.simulated) {
    unit.simName = place.port;
  } else {
    unit.usbPort = place.port;
    unit.usbSerial = place.serial;
  }
  return unit;
}

}  // namespace velk::record
