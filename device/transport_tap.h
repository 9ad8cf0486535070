// A transport that passes every call on to another one and remembers how
// the last call ended. A command's result names only its failure point (a
// status block that did not arrive, a status that was not good); the tap
// keeps what the transport itself said, how long that call waited, and the
// last status block the device sent, so that the operator can be told
// whether the unit left, stopped answering, answered wrongly or refused.
#pragma once

#include <cstdint>

#include "device/transport_interface.h"
#include "wire/usb_protocol.h"

namespace velk {

// How the last call through the tap ended.
struct TapRecord {
  std::int32_t result = 0;    // the transport's result of the last call (0: it went through)
  std::int64_t waitedMs = 0;  // how long that call took
  bool statusSeen = false;    // a status block arrived since the tap was made
  std::uint8_t status[usb::kStatusBlockSize] = {};  // the last one
};

class TransportTap {
 public:
  // Taps inner for the open device; either may be null (the commands then
  // see a null transport or handle, as they would without the tap).
  TransportTap(const DeviceTransport* inner, void* device);
  TransportTap(const TransportTap&) = delete;
  TransportTap& operator=(const TransportTap&) = delete;

  // The table and handle to give the commands in place of inner and device.
  const DeviceTransport* transport() const { return inner_ != nullptr ? &kTable : nullptr; }
  void* device() { return device_ != nullptr ? this : nullptr; }

  const TapRecord& last() const { return last_; }

 private:
  static std::int32_t Open(void** handle, const char* path);
  static std::int32_t Close(void** handle);
  static std::int32_t Reserved(void** handle);
  static std::int32_t Send(void** handle, const void* source, std::uint32_t length,
                           std::uint32_t* transferred);
  static std::int32_t Recv(void** handle, void* destination, std::uint32_t length,
                           std::uint32_t* transferred);
  static const DeviceTransport kTable;

  const DeviceTransport* inner_;
  void* device_;
  TapRecord last_;
};

}  // namespace velk
