// The devices of a class: which are present, and which come and go; and the
// entries of a folder coming and going, for devices that appear as files
// (simulated ones). On Linux a class is the mark that the station's udev rule
// puts on a site's USB devices: the udev property markProperty set to the
// class identifier. Where the system knows device-interface classes itself,
// the identifier alone names the class.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace plat {

struct DeviceClass {
  const char* identifier;    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", compared in any case
  const char* markProperty;  // the udev property that carries it
};

// Calls visit with the location of every present USB device of the class
// ("BUS:ADDRESS" on Linux, as the transport opens it), in the system's
// order, until visit returns false. Nothing when the devices cannot be
// listed.
void ForEachClassDevice(const DeviceClass& deviceClass,
                        const std::function<bool(const std::string& location)>& visit);

struct DeviceEvent {
  enum class Source { kClassDevice, kFolderEntry };
  Source source = Source::kClassDevice;
  bool arrival = true;  // false: a removal
  // kFolderEntry: the entry's name in the folder; kClassDevice: the
  // device's location as ForEachClassDevice gives it, empty when the
  // system did not say.
  std::string entry;
};

using DeviceEventHandler = std::function<void(const DeviceEvent&)>;

// A running watch. Destroying it stops it; the handler has returned for the
// last time when the destructor returns.
class DeviceEventWatch {
 public:
  virtual ~DeviceEventWatch() = default;
};

// Watches the devices of deviceClass arriving and leaving and, when folder
// is not empty, entries appearing in folder (created or moved in) and
// leaving it (deleted or moved out). handler runs on a thread of the
// watch's own, one event at a time, and must not throw. Returns null when
// neither source can be watched; a source that fails later is given up with
// a debug line.
std::unique_ptr<DeviceEventWatch> WatchDeviceEvents(const DeviceClass& deviceClass,
                                                    const std::string& folder,
                                                    DeviceEventHandler handler);

}  // namespace plat
