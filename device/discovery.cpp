#include "device/discovery.h"

#include <algorithm>

#include "device/device_notice.h"
#include "device/sim_folder.h"
#include "device/transport_interface.h"
#include "platform/device_events.h"
#include "platform/paths.h"
#include "platform/socket_folder.h"
#include "wire/sim_entry.h"
#include "wire/sim_names.h"

namespace velk {

namespace {

// Appends path unless it is too long; false ends the enumeration.
bool Append(std::vector<std::string>& paths, std::string path) {
  // The prefix counts towards the length: 1019 characters pass, 1020 do not.
  if (path.size() > kMaxDevicePath) return false;
  paths.push_back(std::move(path));
  return true;
}

// The USB devices of the station's class.
bool EnumUsb(std::vector<std::string>& paths) {
  bool goOn = true;
  plat::ForEachClassDevice({kDeviceClassText, kDeviceClassProperty},
                           [&](const std::string& location) {
                             // The result both stops the system's loop and tells EnumDevicePaths
                             // whether to continue.
                             goOn = Append(paths, ZUB_PATH_USB + location);
                             return goOn;
                           });
  return goOn;
}

// The device entries of the simulator folder that accept, by name.
void EnumSim(std::vector<std::string>& paths) {
  const std::string folder = SimFolder();
  std::vector<std::string> names = plat::ListSocketsAndFiles(folder);
  // Other names are dropped first, so no connection is attempted to them.
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return !wire::IsDeviceSocketName(n); }),
              names.end());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + plat::kPathSeparator + name;
    // A dead entry is skipped, while an overlong path ends the listing.
    if (!SimDeviceAnswers(path)) continue;
    if (!Append(paths, ZUB_PATH_SIM + path)) return;
  }
}

}  // namespace

bool SimDeviceAnswers(const std::string& socketPath) {
  const plat::SocketState state = wire::ProbeEntry(socketPath);
  // Any other state counts as present, even without a completed connection.
  return state != plat::SocketState::kRefusing && state != plat::SocketState::kMissing;
}

int EnumDevicePaths(std::vector<std::string>& paths) {
  paths.clear();
  // An overlong USB path also keeps simulated devices out.
  if (EnumUsb(paths) && SimulationEnabled()) EnumSim(paths);
  return static_cast<int>(paths.size());
}

bool DevicePresent(const std::string& path) {
  const std::size_t simPrefix = std::char_traits<char>::length(ZUB_PATH_SIM);
  if (path.compare(0, simPrefix, ZUB_PATH_SIM) == 0) {
    // As the enumeration: a device entry of the simulator folder only.
    if (!SimulationEnabled()) return false;
    const std::string folder = SimFolder() + plat::kPathSeparator;
    const std::string entry = path.substr(simPrefix);
    return entry.compare(0, folder.size(), folder) == 0 &&
           wire::IsDeviceSocketName(entry.substr(folder.size())) && SimDeviceAnswers(entry);
  }
  std::vector<std::string> paths;
  EnumUsb(paths);
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

std::string GetFirstDevicePath() {
  std::vector<std::string> paths;
  EnumDevicePaths(paths);
  return paths.empty() ? std::string() : paths.front();
}

}  // namespace velk
