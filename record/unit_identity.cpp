#include "record/unit_identity.h"

#include <cstdlib>

#include "device/unit_identity.h"
#include "platform/host_identity.h"
#include "wire/sim_names.h"

namespace velk::record {
namespace {

// A decimal number filling the whole text; -1 otherwise.
int Number(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::atoi(text.c_str());
}

}  // namespace

UnitIdentity DescribeUnit(const std::string& devicePath) {
  UnitIdentity unit;
  unit.devicePath = devicePath;
  if (devicePath.rfind("usb:", 0) == 0) {
    const std::string rest = devicePath.substr(4);
    const std::size_t colon = rest.find(':');
    const int bus = colon == std::string::npos ? -1 : Number(rest.substr(0, colon));
    const int address = colon == std::string::npos ? -1 : Number(rest.substr(colon + 1));
    if (bus >= 0 && address >= 0) {
      // Both come from the kernel already in UTF-8.
      plat::UsbDeviceIdentity(bus, address, unit.usbPort, unit.usbSerial);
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
