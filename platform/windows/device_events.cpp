// Device discovery and notices in the Windows build come with SetupAPI and
// RegisterDeviceNotification, which are not there yet: no device of any
// class is found, and nothing can be watched.
#include "platform/device_events.h"

#include "platform/debug_out.h"

namespace plat {

void ForEachClassDevice(const DeviceClass& deviceClass,
                        const std::function<bool(const std::string& location)>& visit) {
  (void)deviceClass;
  (void)visit;
}

std::unique_ptr<DeviceEventWatch> WatchDeviceEvents(const DeviceClass& deviceClass,
                                                    const std::string& folder,
                                                    DeviceEventHandler handler) {
  (void)handler;
  DebugPrintf("device watch: devices of class %s%s%s cannot be watched in the Windows build yet",
              deviceClass.identifier != nullptr ? deviceClass.identifier : "?",
              folder.empty() ? "" : " and folder ", folder.c_str());
  return nullptr;
}

}  // namespace plat
