// The USB inventory of the Windows build comes with SetupAPI, which is not
// there yet: no device is listed.
#include "platform/usb_inventory.h"

namespace plat {

std::vector<UsbDeviceInfo> ListUsbDevices(const char* markProperty) {
  (void)markProperty;
  return {};
}

bool FindUsbDevice(const std::string& location, const char* markProperty, UsbDeviceInfo& out) {
  (void)location;
  (void)markProperty;
  (void)out;
  return false;
}

DeviceNodeAccess InspectDeviceNode(const std::string& node) {
  (void)node;
  return {};
}

std::vector<std::string> ProcessesHolding(const std::string& node) {
  (void)node;
  return {};
}

}  // namespace plat
