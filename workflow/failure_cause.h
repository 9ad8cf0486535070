// Why an exchange with the device failed, as the operator is told on the
// line below "烧写失败.": the unit left, stopped answering, answered
// wrongly, refused, or the transfer failed otherwise; and what to do.
#pragma once

#include <cstdint>
#include <string>

#include "device/transport_tap.h"

namespace velk {

enum class FailureCause {
  kNone,           // nothing the operator can be told
  kUnplugged,      // the device went away
  kSilent,         // it did not answer in time
  kWrongAnswer,    // it answered what the protocol does not allow
  kRefused,        // it answered that it did not do the command
  kLinkFailed,     // the transfer failed otherwise
  kStoredWrongly,  // it holds other data than was sent
};

// The cause of a command that failed with result (a DeviceControlResult or
// the transport's own code; 0 for a command that went through but answered
// the wrong text), last telling how the tapped transport's last call ended.
FailureCause CauseOfFailure(std::int32_t result, const TapRecord& last);

// The operator's line for cause (station text, laid out for the log);
// waitedMs is how long the silent unit was waited for. Empty for kNone.
std::string FailureCauseText(FailureCause cause, std::int64_t waitedMs);

}  // namespace velk
