// Watching for the station's devices coming and going. A registration runs
// one background thread that only turns udev events (USB devices with the
// station's mark) and, while simulation is on, sockets appearing in or
// leaving the simulator folder into notices posted to the user-interface
// thread's sink. Unregistering stops and joins it.
#pragma once

#include <cstdint>
#include <memory>

#include "device/device_notice.h"
#include "device/transport_interface.h"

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

  const DeviceTransport* transport = nullptr;   // null until loaded
  std::unique_ptr<DeviceWatcher> registration;  // null while not registered
  DeviceBroadcast filter;                       // size 32, type 5, the class
  ClassId classId;
};

// Starts watching and posting to window. Returns 0, 769 when a
// registration already exists (nothing changes), 781 when window is null or
// neither udev nor the simulator folder can be watched.
int RegisterDeviceWatch(DeviceWatch& watch, DeviceNoticeSink* window);

// Stops the watcher thread and clears the registration; nothing when none.
void UnregisterDeviceWatch(DeviceWatch& watch);

}  // namespace velk
