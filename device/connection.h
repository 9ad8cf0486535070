// Connecting to the first device of the class: open it through the
// transport, greet it, and keep its handle and greeting while it stays.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "device/transport_interface.h"
#include "device/unit_identity.h"
#include "wire/usb_protocol.h"

namespace velk {

// Receives the path of a device that cannot be opened and the transport's
// result (ZUB_ERROR_ACCESS, ZUB_ERROR_BUSY, ...).
using OpenFailureLog = std::function<void(const std::string& path, std::int32_t result)>;

// The main dialog's state of the connected device.
struct DeviceSession {
  const DeviceTransport* transport = nullptr;              // null until loaded
  void* current = nullptr;                                 // the connected device, null when none
  unsigned char handshake[usb::kHandshakeReplySize] = {};  // the last greeting
  std::string path;               // the connected device's path, empty when none
  UnitIdentity identity;          // the connected device's unit, as it was at its greeting
  FinishedUnit finished;          // the unit burned last; its identity is empty before the first
  OpenFailureLog openFailureLog;  // told of a device that is there but cannot be opened
  // Units seen refusing to be read this run (the no-read flag): a named
  // unit by its identity's text, another by "path " and its device path.
  std::set<std::string> refusingReads;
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
// session.path and its unit session.identity; a previous one is closed), 0
// otherwise: silently when no device is present; with a debug line carrying
// the last-error code when it cannot be opened (whatever was connected
// stays), and a report to session.openFailureLog unless the transport found
// no device there (it left at once); with an operator text through
// failureLog (and nothing held any more) when the greeting fails.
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

// Notes the current device's unit as the one burned last, finished now.
void NoteUnitFinished(DeviceSession& session);

// Whether the current device is the unit burned last, come back (see
// IsJustFinishedUnit): automatic operation must not burn it again.
bool CurrentIsJustFinished(const DeviceSession& session);

// Whether a removal notice for removedPath leaves the current device
// connected: it names another device, or (naming none) the current device
// is still present. False when nothing is connected.
bool RemovalSparesCurrent(const DeviceSession& session, const std::string& removedPath);

}  // namespace velk
