// The system's calls on one opened USB device whose interface is claimed:
// its bulk pipes, the control request that resets bulk-only command
// handling, clearing a halted pipe, and resetting the port. libusb answers
// them on Linux, WinUSB on Windows; what the link does with them (the
// exchange of a command, reading whole packets, recovering after a
// failure) is the same on both and lives in bulk_only_link.
#pragma once

#include <cstdint>

namespace ezub {

enum class PipeResult {
  kOk,
  kTimeout,
  kNoDevice,  // the device has left (or came back as another one)
  kNotFound,
  kAccess,
  kBusy,
  kStall,     // the pipe halted
  kOverflow,  // the device sent more than the buffer holds
  kInvalid,
  kUnsupported,  // the system cannot make this request
  kIo,
};

enum class PipeDirection { kIn, kOut };

class UsbPipes {
 public:
  virtual ~UsbPipes() = default;
  // One bulk transfer of at most length bytes within timeoutMs; got is the
  // count moved, also when the transfer failed part way.
  virtual PipeResult Bulk(PipeDirection direction, std::uint8_t* data, std::uint32_t length,
                          std::uint32_t& got, int timeoutMs) = 0;
  // Bulk-only transport's class request 0xFF to the interface.
  virtual PipeResult BulkOnlyReset(int timeoutMs) = 0;
  // Clears a halt on the pipe (which also resets its data toggle).
  virtual PipeResult ClearHalt(PipeDirection direction) = 0;
  // Resets the device's port; the device keeps its address.
  virtual PipeResult ResetPort() = 0;
  // wMaxPacketSize of the bulk-in endpoint.
  virtual std::uint32_t InPacketSize() const = 0;
};

}  // namespace ezub
