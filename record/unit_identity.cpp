#include "record/unit_identity.h"

#include "device/unit_identity.h"
#include "wire/sim_names.h"

namespace velk::record {

UnitIdentity DescribeUnit(const std::string& devicePath) {
  UnitIdentity unit;
  unit.devicePath = devicePath;
  if (devicePath.rfind("usb:", 0) == 0) {
    // The unit as the device session reads it, on every system (UTF-8:
    // the kernel's texts on Linux, ASCII ones on Windows).
    UsbUnit usb;
    if (FindUsbUnit(devicePath, usb)) {
      unit.usbPort = usb.portPath;
      unit.usbSerial = usb.serial;
    }
  } else if (devicePath.rfind("sim:", 0) == 0) {
    // A Windows station's simulator folder ends in a backslash.
    const std::size_t slash = devicePath.find_last_of("/\\");
    std::string name = devicePath.substr(slash == std::string::npos ? 4 : slash + 1);
    const std::string_view suffix = wire::kSocketSuffix;
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      name.resize(name.size() - suffix.size());
    }
    unit.simName = name;
    // The simulator's serial number for the unit: what a USB device's
    // serial string is to a real unit.
    unit.usbSerial = SimUnitSerial(devicePath.substr(4));
  }
  return unit;
}

}  // namespace velk::record
