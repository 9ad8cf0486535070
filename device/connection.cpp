#include "device/connection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "device/device_control.h"
#include "device/discovery.h"
#include "platform/debug_out.h"
#include "platform/last_error.h"

namespace velk {

int CloseDevice(const DeviceTransport* transport, void* device) {
  if (transport == nullptr || device == nullptr) return 0;
  void* copy = device;
  transport->Zub_Close(&copy);
  if (copy == nullptr) return kClosedByTransport;
  // The handle record belongs to the transport and only the transport's own
  // allocator may release it; a transport that leaves it behind leaks it
  // rather than have the station free it with the wrong one.
  plat::DebugPrintf("CloseDevice: the transport kept its handle");
  return 0;
}

void CloseCurrentDevice(DeviceSession& session) {
  CloseDevice(session.transport, session.current);
  session.current = nullptr;
  session.path.clear();
  session.identity = UnitIdentity{};
}

void NoteUnitFinished(DeviceSession& session) {
  session.finished.identity = session.identity;
  session.finished.at = std::chrono::steady_clock::now();
}

bool CurrentIsJustFinished(const DeviceSession& session) {
  return session.current != nullptr &&
         IsJustFinishedUnit(session.finished, session.identity, std::chrono::steady_clock::now());
}

bool RemovalSparesCurrent(const DeviceSession& session, const std::string& removedPath) {
  if (session.current == nullptr) return false;
  if (!removedPath.empty()) return removedPath != session.path;
  // A removal the system did not place: the current device is let go only
  // when it is no longer there.
  std::vector<std::string> present;
  EnumDevicePaths(present);
  return std::find(present.begin(), present.end(), session.path) != present.end();
}

namespace {

// Opens and greets the device at path (one of the class's).
int Connect(DeviceSession& session, const std::string& path, const ConnectFailureLog& failureLog) {
  void* device = nullptr;
  const DeviceTransport* transport = session.transport;
  const std::int32_t opened =
      transport != nullptr ? transport->Zub_Open(&device, path.c_str()) : ZUB_ERROR_INVALID;
  if (opened != 0 || device == nullptr) {
    plat::DebugPrintf("DeviceOpen error Code = %lu\r\n", plat::LastErrorCode());
    // A transport that failed yet handed out a handle still owns it.
    if (transport != nullptr && device != nullptr) CloseDevice(transport, device);
    // A device that is not there (it left at once) is nothing the operator
    // could mend.
    const std::int32_t result = opened != 0 ? opened : ZUB_ERROR_IO;
    if (session.openFailureLog && result != ZUB_ERROR_NOT_FOUND && result != ZUB_ERROR_NO_DEVICE) {
      session.openFailureLog(path, result);
    }
    return 0;
  }
  std::memset(session.handshake, 0, sizeof session.handshake);
  if (EZub_Dev_ShankeHand(transport, device, session.handshake) == 0) {
    if (session.current != nullptr) CloseDevice(transport, session.current);
    session.current = device;
    session.path = path;
    session.identity = IdentifyUnit(path);
    return 1;
  }
  plat::DebugPrintf("Hand Shake Failed %s Ln:%d\r\n", kDeviceControlSource, 635);
  const bool updateMode = std::memcmp(session.handshake, usb::kUpdateModeMark, 4) == 0;
  if (failureLog) failureLog(updateMode ? kUpdateModeText : kHandshakeFailedText);
  CloseDevice(transport, device);
  CloseCurrentDevice(session);
  return 0;
}

}  // namespace

int ConnectDevice(DeviceSession& session, const ConnectFailureLog& failureLog) {
  const std::string path = GetFirstDevicePath();
  if (path.empty()) return 0;
  return Connect(session, path, failureLog);
}

int ConnectDeviceAt(DeviceSession& session, const std::string& path,
                    const ConnectFailureLog& failureLog) {
  if (path.empty()) return ConnectDevice(session, failureLog);
  if (!DevicePresent(path)) return 0;
  return Connect(session, path, failureLog);
}

}  // namespace velk
