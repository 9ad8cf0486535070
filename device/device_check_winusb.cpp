// The device check where WinUSB gives the station its devices: the site's
// setup file (packaging/windows/make-velksn-inf) binds WinUSB to the ids and
// registers each unit under the station's device-interface class, which is
// all the station looks for. A unit without that driver is not seen.
#include "device/device_check_parts.h"
#include "device/device_notice.h"
#include "device/transport_interface.h"

namespace velk {

const char* const kNoDeviceText =
    "No USB device of the station's device-interface class is attached. A unit in burn mode "
    "that is attached but not listed has no WinUSB driver with that class: install the setup "
    "file made for its ids (see the README).";

std::vector<std::string> WriteSystemSetup(std::string& out) {
  out += std::string("The station's devices are registered under the device-interface class {") +
         kDeviceClassText +
         "} (WinUSB, with the setup file packaging/windows/make-velksn-inf "
         "makes for the site's ids).\n";
  return {};
}

bool DescribeDevice(const plat::UsbDeviceInfo& d, const std::vector<std::string>& setupIds,
                    std::string& out) {
  (void)setupIds;
  out += std::string(ZUB_PATH_USB) + d.devNode + "\n";
  out += "  id " + d.vendorId + ":" + d.productId + "  serial " +
         (d.serial.empty() ? "(none)" : d.serial) + "  location " +
         (d.portPath.empty() ? "(unknown)" : d.portPath) + "\n";
  const plat::DeviceNodeAccess access = plat::InspectDeviceNode(d.devNode);
  if (access.canOpen) {
    out += "  used by the station: yes\n";
    return true;
  }
  out += "  used by the station: no\n";
  if (!access.exists) {
    out += "    - it left before it could be opened\n";
  } else {
    out += "    - it cannot be opened (" + access.mode +
           "): another program holds it (WinUSB lets one program at a time open a device; a "
           "station running already holds its units), or this program lacks administrator "
           "rights\n";
  }
  return false;
}

}  // namespace velk
