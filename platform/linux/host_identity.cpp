#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host_identity.h"

namespace plat {
namespace {

// A USB string descriptor holds at most 126 UTF-16 units; 255 bytes of
// UTF-8 hold any serial a device really reports.
constexpr std::size_t kMaxSysfsText = 255;

// The first line of a small sysfs attribute, at most kMaxSysfsText bytes;
// false when it cannot be read.
bool ReadAttribute(const std::string& path, std::string& text) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kMaxSysfsText + 1];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n < 0) return false;
  std::size_t length = static_cast<std::size_t>(n);
  if (length > kMaxSysfsText) {
    // Cut in front of the UTF-8 character the limit falls into.
    length = kMaxSysfsText;
    while (length > 0 && (static_cast<unsigned char>(buffer[length]) & 0xC0) == 0x80) --length;
  }
  for (std::size_t i = 0; i < length && buffer[i] != '\n'; ++i) text.push_back(buffer[i]);
  return true;
}

bool ReadNumber(const std::string& path, int& number) {
  std::string text;
  if (!ReadAttribute(path, text) || text.empty()) return false;
  char* end = nullptr;
  const long n = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || n < 0 || n > INT_MAX) return false;
  number = static_cast<int>(n);
  return true;
}

// Device entries are named "BUS-PORT.PORT..." (or "usbN" for a root hub);
// interfaces carry a ':' and are passed over.
bool IsDeviceEntry(const char* name) { return name[0] != '.' && std::strchr(name, ':') == nullptr; }

}  // namespace

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "unknown";
  return name;
}

std::string LoginName() {
  char name[LOGIN_NAME_MAX + 1] = {};
  if (getlogin_r(name, sizeof name - 1) == 0 && name[0] != '\0') return name;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = 16384;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    return found->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "uid " + std::to_string(getuid());
}

bool UsbDeviceIdentity(int bus, int address, std::string& portPath, std::string& serial) {
  return UsbDeviceIdentityIn("/sys/bus/usb/devices", bus, address, portPath, serial);
}

bool UsbDeviceIdentityIn(const std::string& usbDevicesFolder, int bus, int address,
                         std::string& portPath, std::string& serial) {
  portPath.clear();
  serial.clear();
  DIR* dir = opendir(usbDevicesFolder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (!IsDeviceEntry(entry->d_name)) continue;
    const std::string device = usbDevicesFolder + "/" + entry->d_name;
    int busNumber = -1;
    int deviceNumber = -1;
    if (!ReadNumber(device + "/busnum", busNumber) ||
        !ReadNumber(device + "/devnum", deviceNumber) || busNumber != bus ||
        deviceNumber != address) {
      continue;
    }
    portPath = entry->d_name;
    if (ReadAttribute(device + "/serial", serial)) {
      for (char& c : serial) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      }
    }
    found = true;
    break;
  }
  closedir(dir);
  return found;
}

}  // namespace plat
