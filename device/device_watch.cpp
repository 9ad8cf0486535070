#include "device/device_watch.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "device/discovery.h"
#include "device/sim_folder.h"
#include "platform/debug_out.h"
#include "sim/sim_link.h"

namespace velk {

class DeviceWatcher {
 public:
  explicit DeviceWatcher(DeviceNoticeSink* sink) : sink_(sink) {}
  ~DeviceWatcher() {
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      if (write(stopFd_, &one, sizeof one) < 0) plat::DebugPrintf("device watch: cannot stop");
      thread_.join();
    }
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    if (inotifyFd_ >= 0) close(inotifyFd_);
    if (stopFd_ >= 0) close(stopFd_);
  }
  DeviceWatcher(const DeviceWatcher&) = delete;
  DeviceWatcher& operator=(const DeviceWatcher&) = delete;

  // Sets up the sources; false when none can be watched.
  bool Start(const DeviceBroadcast& filter) {
    filter_ = filter;
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return false;
    udev_ = udev_new();
    if (udev_ != nullptr) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ != nullptr &&
        (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
         udev_monitor_enable_receiving(monitor_) < 0)) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
    if (SimulationEnabled()) {
      const std::string folder = SimFolder();
      if (PrepareSimFolder(folder)) {
        inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotifyFd_ >= 0 &&
            inotify_add_watch(inotifyFd_, folder.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
          close(inotifyFd_);
          inotifyFd_ = -1;
        }
      }
      if (inotifyFd_ < 0) plat::DebugPrintf("device watch: cannot watch %s", folder.c_str());
    }
    if (monitor_ == nullptr && inotifyFd_ < 0) return false;
    thread_ = std::thread([this] { Run(); });
    return true;
  }

 private:
  void Post(std::uint32_t event) {
    DeviceNotice notice;
    notice.event = event;
    notice.broadcast = filter_;
    // An exception would end the process from this thread; a lost notice
    // only costs the operator a replug.
    try {
      sink_->PostDeviceNotice(notice);
    } catch (const std::exception&) {
      plat::DebugPrintf("device watch: a notice was lost");
    }
  }

  void Run() {
    // A source whose descriptor fails is given up rather than polled in a
    // tight loop; poll ignores the -1 left in its place.
    pollfd fds[3] = {{stopFd_, POLLIN, 0},
                     {monitor_ != nullptr ? udev_monitor_get_fd(monitor_) : -1, POLLIN, 0},
                     {inotifyFd_, POLLIN, 0}};
    constexpr short kBroken = POLLERR | POLLHUP | POLLNVAL;
    for (;;) {
      if (poll(fds, 3, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      if ((fds[1].revents & kBroken) != 0) {
        plat::DebugPrintf("device watch: udev events lost");
        fds[1].fd = -1;
      } else if (fds[1].revents != 0) {
        UdevEvent();
      }
      if ((fds[2].revents & kBroken) != 0) {
        plat::DebugPrintf("device watch: simulator folder events lost");
        fds[2].fd = -1;
      } else if (fds[2].revents != 0) {
        FolderEvents();
      }
    }
  }

  void UdevEvent() {
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (d == nullptr) return;
    const char* action = udev_device_get_action(d);
    if (action != nullptr && IsStationClass(udev_device_get_property_value(d, kDeviceClassProperty))) {
      if (std::strcmp(action, "add") == 0) Post(kDeviceArrival);
      if (std::strcmp(action, "remove") == 0) Post(kDeviceRemoveComplete);
    }
    udev_device_unref(d);
  }

  void FolderEvents() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        if (e->len == 0 || at > n) continue;
        const std::string name(e->name, strnlen(e->name, e->len));
        const std::size_t suffix = std::strlen(VELK_SIM_SOCKET_SUFFIX);
        if (name.size() <= suffix ||
            name.compare(name.size() - suffix, suffix, VELK_SIM_SOCKET_SUFFIX) != 0) {
          continue;
        }
        if ((e->mask & (IN_CREATE | IN_MOVED_TO)) != 0) Post(kDeviceArrival);
        if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) Post(kDeviceRemoveComplete);
      }
    }
  }

  DeviceNoticeSink* sink_;
  DeviceBroadcast filter_;
  int stopFd_ = -1;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int inotifyFd_ = -1;
  std::thread thread_;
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
  auto watcher = std::make_unique<DeviceWatcher>(window);
  if (!watcher->Start(watch.filter)) return kWatchRefused;
  watch.registration = std::move(watcher);
  return kWatchRegistered;
}

void UnregisterDeviceWatch(DeviceWatch& watch) { watch.registration.reset(); }

}  // namespace velk
