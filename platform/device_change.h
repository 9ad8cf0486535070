// The device-change notice a window receives when a device of a watched
// interface class arrives or leaves: the event code and the broadcast record
// of the device-change message, as the system hands them to a window, with
// the device's path. The window layer carries these notices from the device
// watcher's thread to its own without knowing the station's devices, so the
// type lives here, below both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

// A device-interface class identifier, in its 16-byte binary layout (first
// three groups little-endian).
using ClassId = std::array<std::uint8_t, 16>;

// Reads "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (any case, optionally in
// braces). Returns false (out untouched) for anything else.
bool ParseClassId(std::string_view text, ClassId& out);

inline constexpr std::uint32_t kDeviceChangeMessage = 0x219;
inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;
inline constexpr std::uint32_t kDevTypeDeviceInterface = 5;
inline constexpr std::uint32_t kDeviceBroadcastSize = 32;

// The broadcast record of a device-interface notice: size, device type,
// reserved, class identifier (the device name is not used).
struct DeviceBroadcast {
  std::uint32_t size = kDeviceBroadcastSize;
  std::uint32_t deviceType = kDevTypeDeviceInterface;
  std::uint32_t reserved = 0;
  ClassId classId{};
};

struct DeviceNotice {
  std::uint32_t event = 0;  // kDeviceArrival or kDeviceRemoveComplete in the low 16 bits
  DeviceBroadcast broadcast;
  // The device that came or went, as the transport opens it ("usb:1:5",
  // "sim:/run/.../velk0.sock"); empty when the system did not name it.
  std::string devicePath;
};

// Where the watcher posts its notices. PostDeviceNotice is called on the
// watcher thread and must only hand the notice over to the user-interface
// thread (queue it, post an event); the window layer implements it.
class DeviceNoticeSink {
 public:
  virtual ~DeviceNoticeSink() = default;
  virtual void PostDeviceNotice(const DeviceNotice& notice) = 0;
};

}  // namespace velk
