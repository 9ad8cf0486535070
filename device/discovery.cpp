#include "device/discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "device/device_notice.h"
#include "device/sim_folder.h"
#include "sim/sim_link.h"

namespace velk {

namespace {

// Appends path unless it is too long; false ends the enumeration.
bool Append(std::vector<std::string>& paths, std::string path) {
  if (path.size() > kMaxDevicePath) return false;
  paths.push_back(std::move(path));
  return true;
}

// The udev USB devices with the station's mark.
bool EnumUsb(std::vector<std::string>& paths) {
  udev* u = udev_new();
  if (u == nullptr) return true;
  udev_enumerate* e = udev_enumerate_new(u);
  bool go_on = true;
  if (e != nullptr && udev_enumerate_add_match_subsystem(e, "usb") >= 0 &&
      udev_enumerate_scan_devices(e) >= 0) {
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
      if (d == nullptr) continue;
      const char* type = udev_device_get_devtype(d);
      const char* mark = udev_device_get_property_value(d, kDeviceClassProperty);
      const char* bus = udev_device_get_sysattr_value(d, "busnum");
      const char* address = udev_device_get_sysattr_value(d, "devnum");
      if (type != nullptr && std::strcmp(type, "usb_device") == 0 && IsStationClass(mark) &&
          bus != nullptr && address != nullptr) {
        go_on = Append(paths, std::string("usb:") + bus + ":" + address);
      }
      udev_device_unref(d);
      if (!go_on) break;
    }
  }
  if (e != nullptr) udev_enumerate_unref(e);
  udev_unref(u);
  return go_on;
}

// The device sockets of the simulator folder, by name.
void EnumSim(std::vector<std::string>& paths) {
  const std::string folder = SimFolder();
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  const std::size_t suffix = std::strlen(VELK_SIM_SOCKET_SUFFIX);
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, VELK_SIM_SOCKET_SUFFIX) != 0)
      continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode)) {
      names.push_back(name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!Append(paths, "sim:" + folder + "/" + name)) return;
  }
}

}  // namespace

bool IsStationClass(const char* value) {
  return value != nullptr && std::strlen(value) == std::strlen(kDeviceClassText) &&
         strcasecmp(value, kDeviceClassText) == 0;
}

int EnumDevicePaths(std::vector<std::string>& paths) {
  paths.clear();
  if (EnumUsb(paths) && SimulationEnabled()) EnumSim(paths);
  return static_cast<int>(paths.size());
}

std::string GetFirstDevicePath() {
  std::vector<std::string> paths;
  EnumDevicePaths(paths);
  return paths.empty() ? std::string() : paths.front();
}

}  // namespace velk
