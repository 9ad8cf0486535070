// Serves simulated devices: each plugged device listens on NAME.sock in the
// simulator folder (see wire/sim_names.h), or on a loopback port named with
// its secret in a file NAME.sock (wire/sim_entry.h), and keeps its private
// area in NAME.area beside it. One connection at a time per device, as an
// opened USB device is held by one program. Single-threaded: the owner
// calls Poll in its loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_connection.h"
#include "sim/device_model.h"

namespace velk::sim {

// What a device does once its burn is finished.
enum class AfterFinish {
  kLeave,   // it leaves the bus (its burn mode ends)
  kStay,    // it stays, still in burn mode
  kReturn,  // it leaves and comes back at once: the same name, what it stored kept
};

// What a device does once it has failed (one of its faults took effect).
enum class AfterFailure {
  kStay,   // it stays plugged, as a failed unit stays in its fixture
  kLeave,  // it is taken off once the host has left it alone for a while
};

// How long a failed device that leaves stays after the host last sent it
// anything, unless told otherwise: the host's dialogue about the failure
// is over long before.
inline constexpr int kFailureRemoveAfterMs = 500;

struct DeviceOptions {
  std::uint32_t areaSize = 1024 * 1024;
  std::vector<Fault> faults;
  AfterFinish afterFinish = AfterFinish::kLeave;
  // With kStay or kReturn, when not negative: the device is unplugged this
  // long after its finish (kStay) or its return (kReturn), as an operator
  // takes a finished unit off.
  int removeAfterMs = -1;
  AfterFailure afterFailure = AfterFailure::kStay;
  // With kLeave: how long after the host last sent the failed device
  // anything it is unplugged.
  int failureRemoveAfterMs = kFailureRemoveAfterMs;
  // Devices listen on the loopback interface instead of a local socket.
  bool loopback = false;
  // The device time of a USB bus: bytes a second that every device on one
  // bus shares (0: no limit), and how long each command takes the device
  // beyond its bytes. Devices are put on the buses in turn as they are
  // plugged.
  std::uint64_t busBytesPerSecond = 0;
  int commandLatencyUs = 0;
  int buses = 1;
};

// Reads "leave", "stay[:MS]" or "return[:MS]" into options; false when
// text is none of them.
bool ParseAfterFinish(const std::string& text, DeviceOptions& options);

// Reads "stay" or "leave[:MS]" into options; false when text is neither.
bool ParseAfterFailure(const std::string& text, DeviceOptions& options);

class SimServer {
 public:
  // say receives one line per event ("plugged NAME", "unplugged NAME",
  // "returned NAME", "cleared SOCKET").
  SimServer(std::string folder, DeviceOptions options, std::function<void(const std::string&)> say);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Plugs device name: its socket accepts before it appears, and replaces a
  // dead socket of that name. fresh forgets what an earlier device of that
  // name stored. Returns false with a reason in error (also when another
  // simulator serves that name).
  bool Plug(const std::string& name, bool fresh, std::string& error);
  // Removes the device entries (and pending ones) of the folder that nobody
  // accepts on, what simulators that died leave behind; says "cleared
  // SOCKET" with the entry's name for each.
  void ClearDeadSockets();
  // Unplugs device name (its entry disappears); false when not plugged.
  bool Unplug(const std::string& name);
  void UnplugAll();
  bool Plugged(const std::string& name) const { return devices_.count(name) != 0; }
  // The faults of the devices plugged from now on.
  void SetFaults(std::vector<Fault> faults) { options_.faults = std::move(faults); }
  std::size_t count() const { return devices_.size(); }

  // Waits up to timeoutMs for traffic on the devices or on extra (whose
  // findings are filled in) and serves what arrived, and unplugs the
  // devices whose time to be taken off has come. Returns the number of
  // extra items that are ready.
  int Poll(int timeoutMs, std::vector<plat::WaitItem>& extra);

  // Valid names: 1 to 64 characters of letters, digits, '-', '_' and '.',
  // not starting with '.'.
  static bool ValidName(const std::string& name);

 private:
  struct Device;
  struct Knock;
  void Accept(Device& d);
  // Makes connection the device's own unless another host holds it.
  void Take(Device& d, std::unique_ptr<plat::Connection> connection);
  // Reads what a loopback connection sent of the secret; once it is all
  // there, the connection is the host's (Take) or closed.
  void Hear(Device& d, Knock& knock);
  // Closes the loopback connections that have not shown the secret in time.
  void DropLateKnocks();
  enum class Served { kOne, kNothing, kLeft, kFinished };
  // Serves one message if one is waiting; kLeft when the device left the
  // bus, kFinished when the message finished its burn.
  Served Serve(Device& d);
  // Serves what arrives on d's connection for as long as the host keeps
  // sending within a short while, up to the end of a burn (its name then
  // goes to finished_); false when the device left the bus.
  bool ServeBurst(Device& d);
  void Drop(Device& d);
  // What a device whose burn just finished does (options_.afterFinish).
  void AfterItsFinish(const std::string& name);
  // A failed device that is to leave (options_.afterFailure) is due to be
  // unplugged a while after now, the last time the host was served.
  void AfterItsFailure(Device& d);
  // Unplugs the devices due to be taken off; the milliseconds until the
  // next one is due, or -1 when none is.
  int UnplugDue();

  std::string folder_;
  DeviceOptions options_;
  std::function<void(const std::string&)> say_;
  std::map<std::string, std::unique_ptr<Device>> devices_;
  std::vector<std::uint8_t> buffer_;
  enum class Role { kListener, kConnection, kKnock };
  std::vector<plat::WaitItem> items_;
  struct Owner {
    Device* device;
    Role role;
    std::size_t knock;  // for kKnock: which one
  };
  std::vector<Owner> owners_;
  std::vector<std::string> finished_;  // devices whose burn finished this round
  // The device time: when each bus is next free, and how many devices were
  // plugged (the next one goes on bus plugged_ % buses).
  std::vector<std::chrono::steady_clock::time_point> busFree_;
  std::size_t plugged_ = 0;
  // Takes the bus time of bytes moved for d, and the command's latency,
  // before d may be served again.
  void TakeDeviceTime(Device& d, std::size_t bytes, bool command);
  // Microseconds until the first device that waits for its time may be
  // served again; -1 when none waits.
  std::int64_t UntilDeviceTime() const;
};

}  // namespace velk::sim
