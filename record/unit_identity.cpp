#include "record/unit_identity.h"

#include "device/unit_identity.h"

namespace velk::record {

UnitIdentity DescribeUnit(const std::string& devicePath) {
  UnitIdentity unit;
  unit.devicePath = devicePath;
  // The unit's place as the device layer reads it, on every system (UTF-8:
  // the kernel's texts on Linux, ASCII ones on Windows). A simulated unit's
  // serial is the one the simulator keeps for it: what a USB device's
  // serial string is to a real unit.
  UnitPlace place;
  if (!FindUnitPlace(devicePath, place)) return unit;
  if (place.simulated) {
    unit.simName = place.port;
  } else {
    unit.usbPort = place.port;
  }
  unit.usbSerial = place.serial;
  return unit;
}

}  // namespace velk::record
