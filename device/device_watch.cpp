#include "device/device_watch.h"

#include <exception>
#include <mutex>
#include <set>
#include <string>

#include "device/discovery.h"
#include "device/sim_folder.h"
#include "device/transport_interface.h"
#include "platform/debug_out.h"
#include "platform/device_events.h"
#include "platform/paths.h"
#include "platform/socket_folder.h"
#include "wire/sim_names.h"

namespace velk {

class DeviceWatcher {
 public:
  DeviceWatcher(DeviceNoticeSink* sink, const DeviceBroadcast& filter)
      : sink_(sink), filter_(filter) {}

  // Starts watching; false when nothing can be watched.
  bool Start() {
    if (SimulationEnabled()) {
      folder_ = SimFolder();
      if (!PrepareSimFolder(folder_)) {
        plat::DebugPrintf("device watch: cannot watch %s", folder_.c_str());
        folder_.clear();
      }
    }
    // Events wait until the device entries already there are known, so
    // that the removal of one of them is recognised.
    std::lock_guard<std::mutex> lock(mutex_);
    watch_ = plat::WatchDeviceEvents({kDeviceClassText, kDeviceClassProperty}, folder_,
                                     [this](const plat::DeviceEvent& e) { OnEvent(e); });
    if (!watch_) return false;
    if (!folder_.empty()) {
      for (const std::string& name : plat::ListSocketsAndFiles(folder_)) {
        if (wire::IsDeviceSocketName(name) && SimDeviceAnswers(PathOf(name))) devices_.insert(name);
      }
    }
    return true;
  }

 private:
  std::string PathOf(const std::string& name) const {
    return folder_ + plat::kPathSeparator + name;
  }

  void OnEvent(const plat::DeviceEvent& e) {
    if (e.source == plat::DeviceEvent::Source::kClassDevice) {
      Post(e.arrival ? kDeviceArrival : kDeviceRemoveComplete,
           e.entry.empty() ? std::string() : ZUB_PATH_USB + e.entry);
      return;
    }
    if (!wire::IsDeviceSocketName(e.entry)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (e.arrival) {
      if (!SimDeviceAnswers(PathOf(e.entry))) return;
      devices_.insert(e.entry);
      Post(kDeviceArrival, ZUB_PATH_SIM + PathOf(e.entry));
    } else if (devices_.erase(e.entry) != 0) {
      Post(kDeviceRemoveComplete, ZUB_PATH_SIM + PathOf(e.entry));
    }
  }

  void Post(std::uint32_t event, std::string devicePath) {
    DeviceNotice notice;
    notice.event = event;
    notice.broadcast = filter_;
    notice.devicePath = std::move(devicePath);
    // An exception would end the process from this thread; a lost notice
    // only costs the operator a replug.
    try {
      sink_->PostDeviceNotice(notice);
    } catch (const std::exception&) {
      plat::DebugPrintf("device watch: a notice was lost");
    }
  }

  DeviceNoticeSink* sink_;
  DeviceBroadcast filter_;
  std::string folder_;  // empty: the simulator folder is not watched
  std::mutex mutex_;
  std::set<std::string> devices_;  // the device sockets that count as devices
  // Last, so that it stops (and no event runs any more) before the rest goes.
  std::unique_ptr<plat::DeviceEventWatch> watch_;
};

DeviceWatch::DeviceWatch() : classId(DeviceClassId()) {}

DeviceWatch::~DeviceWatch() { UnregisterDeviceWatch(*this); }

int RegisterDeviceWatch(DeviceWatch& watch, DeviceNoticeSink* window) {
  if (watch.registration) return kWatchAlreadyRegistered;
  watch.filter = DeviceBroadcast{};
  watch.filter.size = kDeviceBroadcastSize;
  watch.filter.deviceType = kDevTypeDeviceInterface;
  watch.filter.classId = watch.classId;
  if (window == nullptr) return kWatchRefused;
  auto watcher = std::make_unique<DeviceWatcher>(window, watch.filter);
  if (!watcher->Start()) return kWatchRefused;
  watch.registration = std::move(watcher);
  return kWatchRegistered;
}

void UnregisterDeviceWatch(DeviceWatch& watch) { watch.registration.reset(); }

}  // namespace velk
