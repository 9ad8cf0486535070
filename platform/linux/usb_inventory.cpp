// The USB devices through libudev: the devices and their interfaces in one
// enumeration of the usb subsystem, interfaces matched to their device by
// the device's /sys path.
#include "platform/usb_inventory.h"

#include <dirent.h>
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace plat {

namespace {

// libudev answers null for an attribute the device lacks, and a std::string must not be built from
// null.
std::string Text(const char* value) { return value != nullptr ? value : ""; }

// Reads a leading decimal number and gives 0 for null, for text without digits and for values
// outside 0 to 255: "12" gives 12, "300" gives 0.
int Number(const char* value) {
  if (value == nullptr) return 0;
  char* end = nullptr;
  const long n = std::strtol(value, &end, 10);
  if (end == value || n < 0 || n > 255) return 0;
  return static_cast<int>(n);
}

}  // namespace

// Collects devices and interface drivers in one pass and joins them afterwards, so it does not
// matter whether an interface is listed before or after its device. The result is empty when udev
// cannot be set up.
std::vector<UsbDeviceInfo> ListUsbDevices(const DeviceClass& deviceClass) {
  std::vector<UsbDeviceInfo> devices;
  udev* u = udev_new();
  if (u == nullptr) return devices;
  udev_enumerate* e = udev_enumerate_new(u);
  std::map<std::string, std::vector<std::string>> drivers;  // device /sys path -> drivers
  // The map sorts by path; this list keeps the order of the enumeration for the result.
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
        // An interface's folder lies directly inside its device's, so cutting the last part gives
        // the key: ".../1-2/1-2:1.0" is filed under ".../1-2".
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
        info.mark = Text(udev_device_get_property_value(d, deviceClass.markProperty));
        info.devNode = Text(udev_device_get_devnode(d));
        order.push_back(sysPath);
        found[sysPath] = std::move(info);
      }
      // The texts libudev returned belong to d and end with it, which is why they were copied into
      // strings above.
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

bool FindUsbDevice(const std::string& location, const DeviceClass& deviceClass,
                   UsbDeviceInfo& out) {
  for (UsbDeviceInfo& info : ListUsbDevices(deviceClass)) {
    // The location is bus and address in plain decimal without padding: "1:5" can match, "001:005"
    // cannot.
    if (std::to_string(info.bus) + ":" + std::to_string(info.address) == location) {
      out = std::move(info);
      return true;
    }
  }
  return false;
}

DeviceNodeAccess InspectDeviceNode(const std::string& node) {
  DeviceNodeAccess access;
  struct stat st {};
  if (node.empty() || stat(node.c_str(), &st) != 0) return access;
  access.exists = true;
  access.mode = S_ISCHR(st.st_mode) ? "c" : S_ISREG(st.st_mode) ? "-" : "?";
  const char* marks = "rwxrwxrwx";
  // Shifting 0400 right walks the nine permission bits from owner read to others' execute, so a
  // character device with mode 0660 becomes "crw-rw----".
  for (int i = 0; i < 9; ++i) access.mode += (st.st_mode & (0400u >> i)) != 0 ? marks[i] : '-';
  access.owner = st.st_uid;
  access.group = st.st_gid;
  // Asks for read and write permission together, without opening the node, and judges by the real
  // user and group ids.
  access.canOpen = ::access(node.c_str(), R_OK | W_OK) == 0;
  return access;
}

// Looks through /proc, where each numbered folder is a process and the links in its fd folder lead
// to its open files. Links are compared with node as text, so node has to be spelled as the kernel
// shows it. The calling process is left out.
std::vector<std::string> ProcessesHolding(const std::string& node) {
  std::vector<std::string> holders;
  if (node.empty()) return holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const std::string self = std::to_string(getpid());
  while (const dirent* e = readdir(proc)) {
    const std::string pid = e->d_name;
    const bool number = !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (!number || pid == self) continue;
    const std::string fdDir = "/proc/" + pid + "/fd";
    DIR* fds = opendir(fdDir.c_str());
    // The process may have ended meanwhile, or this user may not read its descriptors; it is then
    // passed over.
    if (fds == nullptr) continue;
    bool holds = false;
    while (const dirent* f = readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      char target[512];
      const ssize_t n = readlink((fdDir + "/" + f->d_name).c_str(), target, sizeof target - 1);
      // readlink adds no terminating NUL, so the comparison is given the length n.
      if (n > 0 && node.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
        holds = true;
        break;
      }
    }
    closedir(fds);
    if (!holds) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    // If the process has ended by now the name stays empty, and the entry reads like "1234 ()".
    std::getline(comm, name);
    holders.push_back(pid + " (" + name + ")");
  }
  closedir(proc);
  return holders;
}

}  // namespace plat
