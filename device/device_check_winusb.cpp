// The device check where WinUSB gives the station its devices: the site's
// setup file (packaging/windows/make-velksn-inf) binds WinUSB to the ids and
// registers each unit under the station's device-interface class, which is
// all the station looks for. A unit without that driver is not seen.
#include <cstdint>

#include "device/device_check_parts.h"
#include "device/device_notice.h"
#include "device/plugin_center.h"
#include "device/transport_interface.h"

namespace velk {

const char* const kNoDeviceText =
    "No USB device of the station's device-interface class is attached. A unit in burn mode "
    "that is attached but not listed has no WinUSB driver with that class: install the setup "
    "file made for its ids (see docs/windows.md).";

std::vector<std::string> WriteSystemSetup(std::string& out) {
  out += std::string("The station's devices are registered under the device-interface class {") +
         kDeviceClassText +
         "} (WinUSB, with the setup file packaging/windows/make-velksn-inf "
         "makes for the site's ids).\n";
  return {};
}

namespace {

// The transport a burn uses, loaded as the station loads it.
const DeviceTransport* BurnTransport() {
  return static_cast<const DeviceTransport*>(
      RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
}

}  // namespace

bool DescribeDevice(const plat::UsbDeviceInfo& d, const std::vector<std::string>& setupIds,
                    std::string& out) {
  (void)setupIds;
  out += std::string(ZUB_PATH_USB) + d.devNode + "\n";
  out += "  id " + d.vendorId + ":" + d.productId + "  serial " +
         (d.serial.empty() ? "(none)" : d.serial) + "  location " +
         (d.portPath.empty() ? "(unknown)" : d.portPath) + "\n";
  const DeviceTransport* transport = BurnTransport();
  if (transport == nullptr || transport->Zub_DescribeOpen == nullptr) {
    out +=
        "  used by the station: no\n    - the transport (eZub) cannot be loaded from the "
        "program folder, so no unit can be opened\n";
    return false;
  }
  // Opened exactly as a burn opens it, and closed again.
  char steps[1024];
  const std::string path = std::string(ZUB_PATH_USB) + d.devNode;
  const std::int32_t result = transport->Zub_DescribeOpen(path.c_str(), steps, sizeof steps);
  out += "  opened as a burn opens it:\n";
  std::string line;
  for (const char* c = steps; *c != '\0'; ++c) {
    if (*c != '\n') {
      line += *c;
      continue;
    }
    out += "    " + line + "\n";
    line.clear();
  }
  if (result == ZUB_OK) {
    out += "  used by the station: yes\n";
    return true;
  }
  out += "  used by the station: no\n";
  switch (result) {
    case ZUB_ERROR_ACCESS:
    case ZUB_ERROR_BUSY:
      out +=
          "    - another program holds it (WinUSB lets one program at a time open a device; a "
          "station running already holds its units)\n";
      break;
    case ZUB_ERROR_NOT_FOUND:
      out +=
          "    - it left before it could be opened, or its interface lacks the bulk pipes of "
          "a unit in burn mode\n";
      break;
    default:
      out += "    - WinUSB refused it at the failed step above (result " + std::to_string(result) +
             ")\n";
      break;
  }
  return false;
}

}  // namespace velk
