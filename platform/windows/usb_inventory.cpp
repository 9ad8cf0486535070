// What Windows shows of the station's USB devices: the devices registered
// under the station's interface class (the WinUSB setup file gives them
// that class), each with the ids and serial number its interface path
// carries and the location path the device manager keeps. A device without
// that driver is not seen here.
#include "platform/usb_inventory.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/windows/class_devices.h"
#include "platform/windows/interface_path.h"
#include "platform/windows/wide.h"

namespace plat {

namespace {

// The first of the device's location paths ("PCIROOT(0)#PCI(1400)#
// USBROOT(0)#USB(2)#USB(3)"): where it sits, the port chain included.
// Empty when the system does not say.
std::string LocationPath(const std::string& interfacePath) {
  std::string location;
  const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) return location;
  SP_DEVICE_INTERFACE_DATA itf{};
  itf.cbSize = sizeof itf;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // The detail call names the device behind the interface; the detail
  // itself (the path again) is not needed, but the call wants room for it.
  constexpr DWORD kDetailBytes = 1024;
  std::vector<std::uint64_t> storage(kDetailBytes / sizeof(std::uint64_t));
  auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
  if (SetupDiOpenDeviceInterfaceA(set, interfacePath.c_str(), 0, &itf) &&
      SetupDiGetDeviceInterfaceDetailA(set, &itf, detail, kDetailBytes, nullptr, &device)) {
    char paths[1024] = {};
    DWORD type = 0;
    if (SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_LOCATION_PATHS, &type,
                                          reinterpret_cast<BYTE*>(paths), sizeof paths - 2,
                                          nullptr) &&
        type == REG_MULTI_SZ) {
      location.assign(paths, strnlen(paths, sizeof paths - 2));
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return location;
}

}  // namespace

std::vector<UsbDeviceInfo> ListUsbDevices(const DeviceClass& deviceClass) {
  std::vector<UsbDeviceInfo> devices;
  GUID guid{};
  if (!ClassGuid(deviceClass.identifier, guid)) return devices;
  ForEachClassInterface(SystemSetupApi(), guid, [&](const std::string& path) {
    UsbDeviceInfo info;
    if (FindUsbDevice(path, deviceClass, info)) devices.push_back(std::move(info));
    return true;
  });
  return devices;
}

bool FindUsbDevice(const std::string& location, const DeviceClass& deviceClass,
                   UsbDeviceInfo& out) {
  win::InterfacePathParts parts;
  if (!win::ParseInterfacePath(location, parts)) return false;
  out = UsbDeviceInfo{};
  out.vendorId = parts.vendorId;
  out.productId = parts.productId;
  out.serial = parts.serial;
  out.devNode = location;
  out.portPath = LocationPath(location);
  // Locations come from the class's own interfaces.
  out.mark = deviceClass.identifier;
  return true;
}

DeviceNodeAccess InspectDeviceNode(const std::string& node) {
  DeviceNodeAccess access;
  if (node.empty()) return access;
  // Opening the interface and closing it again sends nothing to the
  // device; WinUSB lets one program hold it at a time.
  const HANDLE file = CreateFileW(win::Widen(node).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
    access.exists = true;
    access.canOpen = true;
    return access;
  }
  const DWORD error = GetLastError();
  access.exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  access.mode = win::SystemMessage(error);
  return access;
}

std::vector<std::string> ProcessesHolding(const std::string& node) {
  (void)node;
  return {};
}

}  // namespace plat
