// Watching for the station's devices coming and going. A registration
// turns the arrivals and removals of USB devices of the station's class
// and, while simulation is on, of device sockets in the simulator folder
// into notices posted to the user-interface thread's sink, from a thread of
// its own. Unregistering stops it.
#pragma once

#include <cstdint>
#include <memory>

#include "device/device_notice.h"

namespace velk {

class DeviceWatcher;

// Results of RegisterDeviceWatch.
inline constexpr int kWatchRegistered = 0;
inline constexpr int kWatchAlreadyRegistered = 769;
inline constexpr int kWatchRefused = 781;

// What the main dialog holds for device watching.
struct DeviceWatch {
  DeviceWatch();
  ~DeviceWatch();  // stops a running watcher
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;

  std::unique_ptr<DeviceWatcher> registration;  // null while not registered
  DeviceBroadcast filter;                       // size 32, type 5, the class
  ClassId classId;
};

// Starts watching and posting to window. Returns 0, 769 when a
// registration already exists (nothing changes), 781 when window is null or
// neither the devices of the class nor the simulator folder can be watched.
//
// A simulated device counts from the moment its socket accepts: a socket
// that appears but refuses connections (a dead one) is no arrival, and a
// socket that goes is a removal only when it had counted as a device, so
// clearing away a dead socket never looks like the held device leaving.
int RegisterDeviceWatch(DeviceWatch& watch, DeviceNoticeSink* window);

// Stops the watcher thread and clears the registration; nothing when none.
void UnregisterDeviceWatch(DeviceWatch& watch);

}  // namespace velk
