// The USB devices through libudev: the devices and their interfaces in one
// enumeration of the usb subsystem, interfaces matched to their device by
// the device's /sys path.
#include "platform/usb_inventory.h"

#include <libudev.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace plat {

namespace {

std::string Text(const char* value) { return value != nullptr ? value : ""; }

int Number(const char* value) {
  if (value == nullptr) return 0;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (end == value || n < 0 || n > 255) return 0;
  return static_cast<int>(n);
}

}  // namespace

std::vector<UsbDeviceInfo> ListUsbDevices(const char* markProperty) {
  std::vector<UsbDeviceInfo> devices;
  udev* u = udev_new();
  if (u == nullptr) return devices;
  udev_enumerate* e = udev_enumerate_new(u);
  std::map<std::string, std::vector<std::string>> drivers;  // device /sys path -> drivers
  std::vector<std::string> order;
  std::map<std::string, UsbDeviceInfo> found;
  if (e != nullptr && udev_enumerate_add_match_subsystem(e, "usb") >= 0 &&
      udev_enumerate_scan_devices(e) >= 0) {
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
      if (d == nullptr) continue;
      const char* type = udev_device_get_devtype(d);
      const std::string sysPath = Text(udev_device_get_syspath(d));
      if (type != nullptr && std::strcmp(type, "usb_interface") == 0) {
        const char* driver = udev_device_get_driver(d);
        const std::size_t slash = sysPath.rfind('/');
        if (driver != nullptr && slash != std::string::npos) {
          drivers[sysPath.substr(0, slash)].push_back(driver);
        }
      } else if (type != nullptr && std::strcmp(type, "usb_device") == 0) {
        UsbDeviceInfo info;
        info.portPath = Text(udev_device_get_sysname(d));
        info.bus = Number(udev_device_get_sysattr_value(d, "busnum"));
        info.address = Number(udev_device_get_sysattr_value(d, "devnum"));
        info.vendorId = Text(udev_device_get_sysattr_value(d, "idVendor"));
        info.productId = Text(udev_device_get_sysattr_value(d, "idProduct"));
        info.serial = Text(udev_device_get_sysattr_value(d, "serial"));
        info.mark = Text(udev_device_get_property_value(d, markProperty));
        info.devNode = Text(udev_device_get_devnode(d));
        order.push_back(sysPath);
        found[sysPath] = std::move(info);
      }
      udev_device_unref(d);
    }
  }
  if (e != nullptr) udev_enumerate_unref(e);
  udev_unref(u);
  for (const std::string& sysPath : order) {
    UsbDeviceInfo& info = found[sysPath];
    auto it = drivers.find(sysPath);
    if (it != drivers.end()) info.drivers = it->second;
    devices.push_back(std::move(info));
  }
  return devices;
}

bool FindUsbDevice(const std::string& location, const char* markProperty, UsbDeviceInfo& out) {
  for (UsbDeviceInfo& info : ListUsbDevices(markProperty)) {
    if (std::to_string(info.bus) + ":" + std::to_string(info.address) == location) {
      out = std::move(info);
      return true;
    }
  }
  return false;
}

}  // namespace plat
