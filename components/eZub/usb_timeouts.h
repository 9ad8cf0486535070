// How long each burn-mode command may take on a real device. Every transfer
// of a command (its command block, data phase and status block) gets the
// command's own bound: a write or a finish may keep a device busy for a
// while (programming flash, committing the burn) where a handshake answers
// at once.
#pragma once

#include "wire/usb_protocol.h"

namespace ezub {

struct CommandTimeouts {
  int handshakeMs = 5000;
  int writeMs = 10000;
  int readMs = 5000;
  int setFlagMs = 10000;
  int finishMs = 30000;

  int For(velk::usb::SubCommand command) const;
};

// The bounds in force: VELKSN_USB_TIMEOUT_<COMMAND>_MS (HANDSHAKE, WRITE,
// READ, SETFLAG, FINISH) when set to 1..600000, else
// VELKSN_TRANSFER_TIMEOUT_MS when set, else the defaults above.
CommandTimeouts UsbCommandTimeouts();

// The bound of each request that brings a device back in step after a
// failed transfer (the bulk-only reset and the clear-halts).
inline constexpr int kRecoveryTimeoutMs = 2000;

// After the bulk-only reset, what the device still held for the host is
// read and dropped: each read waits this long, and at most this many
// (a 64 KiB answer and its status block) are taken.
inline constexpr int kDrainTimeoutMs = 50;
inline constexpr int kDrainTransfers = 3;

}  // namespace ezub
