/*
 * Works out how long each burn-mode command may take. UsbCommandTimeouts layers its sources from
 * weakest to strongest, each layer's value serving as the fallback of the next, and For picks the
 * bound of one command from the result.
 */
#include "components/eZub/usb_timeouts.h"

#include <cstdlib>

#include "components/eZub/link.h"

namespace ezub {

namespace {

// A value of 1..600000 milliseconds from the environment, else fallback.
int Milliseconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // Empty text, trailing characters as in "5000ms", and numbers too large for long, which strtol
  // pins to its limits, all give the fallback.
  if (end == text || *end != '\0' || v < 1 || v > 600000) return fallback;
  return static_cast<int>(v);
}

}  // namespace

int CommandTimeouts::For(velk::usb::SubCommand command) const {
  switch (command) {
    case velk::usb::SubCommand::kHandshake:
      return handshakeMs;
    case velk::usb::SubCommand::kWrite:
      return writeMs;
    case velk::usb::SubCommand::kRead:
      return readMs;
    case velk::usb::SubCommand::kFinish:
      return finishMs;
    case velk::usb::SubCommand::kSetFlag:
      return setFlagMs;
  }
  // Reached only by a value outside the cases above; with no default label, compilers can warn
  // about an enumerator left out.
  return handshakeMs;
}

CommandTimeouts UsbCommandTimeouts() {
  CommandTimeouts t;
  // The one bound of every transfer, when a site set it, stands in for
  // each command's default.
  if (std::getenv("VELKSN_TRANSFER_TIMEOUT_MS") != nullptr) {
    const int all = TransferTimeoutMs();
    t = CommandTimeouts{all, all, all, all, all};
  }
  t.handshakeMs = Milliseconds("VELKSN_USB_TIMEOUT_HANDSHAKE_MS", t.handshakeMs);
  t.writeMs = Milliseconds("VELKSN_USB_TIMEOUT_WRITE_MS", t.writeMs);
  t.readMs = Milliseconds("VELKSN_USB_TIMEOUT_READ_MS", t.readMs);
  t.setFlagMs = Milliseconds("VELKSN_USB_TIMEOUT_SETFLAG_MS", t.setFlagMs);
  t.finishMs = Milliseconds("VELKSN_USB_TIMEOUT_FINISH_MS", t.finishMs);
  return t;
}

}  // namespace ezub
