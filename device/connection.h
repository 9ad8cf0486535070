// Connecting to the first device of the class: open it through the
// transport, greet it, and keep its handle and greeting while it stays.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/transport_interface.h"
#include "device/usb_protocol.h"

namespace velk {

// The main dialog's state of the connected device.
struct DeviceSession {
  const DeviceTransport* transport = nullptr;  // null until loaded
  void* current = nullptr;                     // the connected device, null when none
  unsigned char handshake[usb::kHandshakeReplySize] = {};  // the last greeting
  std::string path;  // the connected device's path, empty when none
};

// Operator texts of a failed greeting.
inline constexpr const char* kUpdateModeText = "Connect Failed. Device is update mode state.";
inline constexpr const char* kHandshakeFailedText = "Devce pugin. But shake hand faild.";

// Result of CloseDevice when the transport cleared the handle.
inline constexpr int kClosedByTransport = 575;

// Receives the red text that replaces the message log after a failed
// greeting.
using ConnectFailureLog = std::function<void(const char* text)>;

// Opens the first device path and greets the device. Returns 1 when it
// answered with the burn greeting (it becomes the current device, its path
// session.path; a previous one is closed), 0 otherwise: silently when no device is present,
// with a debug line carrying the last-error code when it cannot be opened,
// and with an operator text through failureLog (and nothing held any more)
// when the greeting fails.
int ConnectDevice(DeviceSession& session, const ConnectFailureLog& failureLog);

// As ConnectDevice, for the device at path: the one a notice says arrived.
// A path no present device of the class has gives 0 silently (it left
// again), never another device; an empty path is ConnectDevice.
int ConnectDeviceAt(DeviceSession& session, const std::string& path,
                    const ConnectFailureLog& failureLog);

// Closes device through the transport. Returns 575 when the transport
// cleared the handle, else 0 (also without a transport or a device).
int CloseDevice(const DeviceTransport* transport, void* device);

// Closes the current device of session, if any, and forgets it and its path.
void CloseCurrentDevice(DeviceSession& session);

}  // namespace velk
