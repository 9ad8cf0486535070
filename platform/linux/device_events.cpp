// Device classes through libudev (USB devices carrying the class mark), the
// folder through inotify; one thread waits on both and on an eventfd that
// stops it.
#include "platform/device_events.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "platform/debug_out.h"

namespace plat {

namespace {

// A device without the property is not of the class. Letter case is ignored but the whole value
// must agree: "AB12" matches "ab12", while "AB1" does not.
bool IsOfClass(udev_device* d, const char* markProperty, const char* identifier) {
  const char* mark = udev_device_get_property_value(d, markProperty);
  return mark != nullptr && std::strlen(mark) == std::strlen(identifier) &&
         strcasecmp(mark, identifier) == 0;
}

// "BUS:ADDRESS" of a USB device event, as the enumeration gives it (the
// event's properties are zero-padded: "001"); empty when it lacks them.
std::string EventLocation(udev_device* d) {
  const char* bus = udev_device_get_property_value(d, "BUSNUM");
  const char* address = udev_device_get_property_value(d, "DEVNUM");
  if (bus == nullptr || address == nullptr) return {};
  char* end = nullptr;
  // Base 10 drops the zero padding: "001" and "012" become "1:12". Automatic base detection would
  // take "012" for octal and give 10.
  const unsigned long busNumber = std::strtoul(bus, &end, 10);
  // The first test catches a value without digits, the second one with something after them, such
  // as "1a"; both count as no location.
  if (end == bus || *end != '\0') return {};
  const unsigned long addressNumber = std::strtoul(address, &end, 10);
  if (end == address || *end != '\0') return {};
  return std::to_string(busNumber) + ":" + std::to_string(addressNumber);
}

// The constructor only stores what it is given; Start opens the sources and launches the thread,
// which calls the handler. The handler must therefore not destroy the watch, because the
// destructor would then be joining its own thread. Marked paths need no lock: they are filled
// before the thread exists and touched only by it afterwards.
class LinuxDeviceEventWatch final : public DeviceEventWatch {
 public:
  LinuxDeviceEventWatch(const DeviceClass& deviceClass, DeviceEventHandler handler)
      : markProperty_(deviceClass.markProperty),
        identifier_(deviceClass.identifier),
        handler_(std::move(handler)) {}
  ~LinuxDeviceEventWatch() override {
    // The thread is joinable only if Start succeeded. The write makes the eventfd readable and so
    // ends the endless poll; the join has to come before the releases below, since Run still uses
    // those descriptors.
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      if (write(stopFd_, &one, sizeof one) < 0) DebugPrintf("device watch: cannot stop");
      thread_.join();
    }
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    if (inotifyFd_ >= 0) close(inotifyFd_);
    if (stopFd_ >= 0) close(stopFd_);
  }
  LinuxDeviceEventWatch(const LinuxDeviceEventWatch&) = delete;
  LinuxDeviceEventWatch& operator=(const LinuxDeviceEventWatch&) = delete;

  // Sets up the sources and starts the thread; false when none can be
  // watched.
  bool Start(const std::string& folder) {
    // Created first because Run has no other way to be told to stop; without it no thread may be
    // started.
    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return false;
    udev_ = udev_new();
    // The name "udev" selects events sent after the udev rules have run. The "kernel" source would
    // deliver them earlier, without properties that rules add, and the class mark could be absent.
    if (udev_ != nullptr) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // The filter goes in before receiving is enabled, so that no unfiltered event is queued. It
    // admits whole USB devices and leaves out their interfaces.
    if (monitor_ != nullptr &&
        (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
         udev_monitor_enable_receiving(monitor_) < 0)) {
      // A monitor that is only half set up is dropped, and the folder can still be watched alone.
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
    if (!folder.empty()) {
      inotifyFd_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      // IN_ONLYDIR makes the call fail when the path is not a folder. The two move flags are
      // needed because a file renamed into or out of the folder causes neither a create nor a
      // delete.
      if (inotifyFd_ >= 0 &&
          inotify_add_watch(inotifyFd_, folder.c_str(),
                            IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
        close(inotifyFd_);
        inotifyFd_ = -1;
      }
      if (inotifyFd_ < 0) DebugPrintf("device watch: cannot watch %s", folder.c_str());
    }
    // One working source is enough. On failure the destructor releases whatever was opened.
    if (monitor_ == nullptr && inotifyFd_ < 0) return false;
    // Runs after the monitor is receiving, so a device plugged in during the scan is still queued
    // as an event. If both find it, the set keeps one path.
    if (monitor_ != nullptr) RememberPresent();
    thread_ = std::thread([this] { Run(); });
    return true;
  }

 private:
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
      // The stop descriptor is looked at first, so events still pending at shutdown are not
      // delivered.
      if (fds[0].revents != 0) return;
      // The error bits are tested before the readable case, so a broken source is not read again.
      // With a descriptor of -1, poll reports zero revents and both branches are skipped from then
      // on.
      if ((fds[1].revents & kBroken) != 0) {
        DebugPrintf("device watch: udev events lost");
        fds[1].fd = -1;
      } else if (fds[1].revents != 0) {
        UdevEvent();
      }
      if ((fds[2].revents & kBroken) != 0) {
        DebugPrintf("device watch: folder events lost");
        fds[2].fd = -1;
      } else if (fds[2].revents != 0) {
        FolderEvents();
      }
    }
  }

  // The marked devices already present, so that their removal is known
  // once the monitor receives (events from here on fill in the rest).
  void RememberPresent() {
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (e == nullptr) return;
    if (udev_enumerate_add_match_subsystem(e, "usb") >= 0 && udev_enumerate_scan_devices(e) >= 0) {
      udev_list_entry* entry = nullptr;
      udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
        udev_device* d = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
        if (d == nullptr) continue;
        if (IsOfClass(d, markProperty_.c_str(), identifier_.c_str())) {
          // The key is the /sys path, the same form that UdevEvent looks up when a removal
          // arrives.
          marked_.insert(udev_list_entry_get_name(entry));
        }
        udev_device_unref(d);
      }
    }
    udev_enumerate_unref(e);
  }

  // A removal counts for a device that was marked when it came, whether or
  // not its remove event still carries the mark: a rule that matched the
  // device's sysfs attributes no longer matches once they are gone.
  void UdevEvent() {
    // Takes one event per wakeup. If more are queued, the descriptor stays readable and the next
    // poll returns at once.
    udev_device* d = udev_monitor_receive_device(monitor_);
    if (d == nullptr) return;
    const char* action = udev_device_get_action(d);
    const char* sysPath = udev_device_get_syspath(d);
    const std::string path = sysPath != nullptr ? sysPath : "";
    const bool ofClass = IsOfClass(d, markProperty_.c_str(), identifier_.c_str());
    DeviceEvent event;
    event.source = DeviceEvent::Source::kClassDevice;
    event.entry = EventLocation(d);
    // Other actions, such as "change", fall through both branches. In the removal test the erase
    // stands before the mark check so that the path leaves the set even when the event still
    // carries the mark; otherwise a stale path would stay behind.
    if (action != nullptr && std::strcmp(action, "add") == 0 && ofClass) {
      if (!path.empty()) marked_.insert(path);
      event.arrival = true;
      handler_(event);
    } else if (action != nullptr && std::strcmp(action, "remove") == 0 &&
               (marked_.erase(path) != 0 || ofClass)) {
      event.arrival = false;
      handler_(event);
    }
    udev_device_unref(d);
  }

  // Reads until the queue is empty; the descriptor is non-blocking, so the last read fails instead
  // of holding up the thread and the stop signal.
  void FolderEvents() {
    // Aligned because records are read in place through a cast pointer. The size must hold at
    // least one record with the longest file name, or read fails.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
      if (n <= 0) return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        // Records vary in length: a 16-byte header followed by a padded name, so a name field of
        // 16 bytes moves the position by 32. Advancing before the checks keeps the continue below
        // from looping on one record.
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        // Records without a name concern the folder itself or the queue, not an entry.
        if (e->len == 0 || at > n) continue;
        DeviceEvent event;
        event.source = DeviceEvent::Source::kFolderEntry;
        // The length includes padding zeros, which must not end up in the entry name.
        event.entry.assign(e->name, strnlen(e->name, e->len));
        // A rename inside the folder arrives as two records, so the handler sees the old name
        // leave and the new one arrive.
        if ((e->mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
          event.arrival = true;
          handler_(event);
        }
        if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
          event.arrival = false;
          handler_(event);
        }
      }
    }
  }

  // Own copies, because the thread reads them after the caller's DeviceClass may be gone.
  std::string markProperty_;
  std::string identifier_;
  DeviceEventHandler handler_;
  int stopFd_ = -1;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int inotifyFd_ = -1;
  std::set<std::string> marked_;  // /sys paths of the present devices of the class
  std::thread thread_;
};

}  // namespace

// Lists the marked devices present now, independently of any watch. The visitor gets "BUS:ADDRESS"
// and ends the walk by returning false.
void ForEachClassDevice(const DeviceClass& deviceClass,
                        const std::function<bool(const std::string& location)>& visit) {
  udev* u = udev_new();
  if (u == nullptr) return;
  udev_enumerate* e = udev_enumerate_new(u);
  if (e != nullptr && udev_enumerate_add_match_subsystem(e, "usb") >= 0 &&
      udev_enumerate_scan_devices(e) >= 0) {
    udev_list_entry* entry = nullptr;
    bool goOn = true;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e)) {
      udev_device* d = udev_device_new_from_syspath(u, udev_list_entry_get_name(entry));
      if (d == nullptr) continue;
      const char* type = udev_device_get_devtype(d);
      // The sysfs values carry no zero padding, so the text built here, such as "1:12", has the
      // same form as EventLocation's result.
      const char* bus = udev_device_get_sysattr_value(d, "busnum");
      const char* address = udev_device_get_sysattr_value(d, "devnum");
      if (type != nullptr && std::strcmp(type, "usb_device") == 0 &&
          IsOfClass(d, deviceClass.markProperty, deviceClass.identifier) && bus != nullptr &&
          address != nullptr) {
        goOn = visit(std::string(bus) + ":" + address);
      }
      udev_device_unref(d);
      // Leaves only after the device is released; the enumeration and the context are released
      // below on either way out.
      if (!goOn) break;
    }
  }
  if (e != nullptr) udev_enumerate_unref(e);
  udev_unref(u);
}

// Returns null when neither the devices nor the folder can be watched; an empty folder name asks
// for devices alone.
std::unique_ptr<DeviceEventWatch> WatchDeviceEvents(const DeviceClass& deviceClass,
                                                    const std::string& folder,
                                                    DeviceEventHandler handler) {
  auto watch = std::make_unique<LinuxDeviceEventWatch>(deviceClass, std::move(handler));
  if (!watch->Start(folder)) return nullptr;
  return watch;
}

}  // namespace plat
