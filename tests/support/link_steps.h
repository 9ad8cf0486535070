// What the transport tests over a USB stack share (the umockdev test bed
// and the test guest's real one): a transfer's worth of bytes that differs
// for each k, and the commands that show a link in step again after a
// failed one.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "device/device_control.h"
#include "device/transport_interface.h"
#include "sim/device_model.h"
#include "wire/usb_protocol.h"

namespace velk::test {

using Chunk = std::vector<unsigned char>;

inline Chunk TransferPattern(std::uint32_t k) {
  Chunk b(usb::kTransferSize);
  for (std::size_t i = 0; i < b.size(); ++i) {
    b[i] = static_cast<unsigned char>(i * 11 + k * 3 + (i >> 8));
  }
  return b;
}

// Runs failing once: a write of pattern 2 or a read, at sector 0, or else
// a greeting. Its result.
inline std::int32_t RunFailingCommand(const DeviceTransport* transport, void* handle,
                                      sim::Command failing) {
  unsigned char reply[32] = {};
  Chunk back(usb::kTransferSize);
  switch (failing) {
    case sim::Command::kWrite:
      return EZub_Dev_Write(transport, handle, 0, TransferPattern(2).data());
    case sim::Command::kRead:
      return EZub_Dev_Read(transport, handle, 0, back.data());
    default:
      return EZub_Dev_ShankeHand(transport, handle, reply);
  }
}

// The commands after a failure, each of which must go through: a greeting
// with the burn greeting, a write and its read back.
inline void ExpectInStep(const DeviceTransport* transport, void* handle) {
  unsigned char reply[32] = {};
  ASSERT_EQ(EZub_Dev_ShankeHand(transport, handle, reply), 0);
  EXPECT_EQ(std::memcmp(reply, usb::kBurnGreeting, 16), 0);
  ASSERT_EQ(EZub_Dev_Write(transport, handle, 0, TransferPattern(3).data()), 0);
  Chunk back(usb::kTransferSize);
  ASSERT_EQ(EZub_Dev_Read(transport, handle, 0, back.data()), 0);
  EXPECT_EQ(back, TransferPattern(3));
}

}  // namespace velk::test
