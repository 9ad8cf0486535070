#include "components/eZub/usb_timeouts.h"

#include <cstdlib>

#include "components/eZub/link.h"
#include "platform/settings_table.h"

namespace ezub {

namespace {

// A value of 1..600000 milliseconds from the environment, else fallback.
int Milliseconds(const plat::Setting& setting, int fallback) {
  const char* text = plat::EnvironmentValue(setting);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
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
  if (plat::EnvironmentValue(plat::kEnvTransferTimeout) != nullptr) {
    const int all = TransferTimeoutMs();
    t = CommandTimeouts{all, all, all, all, all};
  }
  t.handshakeMs = Milliseconds(plat::kEnvUsbHandshakeTimeout, t.handshakeMs);
  t.writeMs = Milliseconds(plat::kEnvUsbWriteTimeout, t.writeMs);
  t.readMs = Milliseconds(plat::kEnvUsbReadTimeout, t.readMs);
  t.setFlagMs = Milliseconds(plat::kEnvUsbSetFlagTimeout, t.setFlagMs);
  t.finishMs = Milliseconds(plat::kEnvUsbFinishTimeout, t.finishMs);
  return t;
}

}  // namespace ezub
