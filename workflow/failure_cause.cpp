#include "workflow/failure_cause.h"

#include "config/lang_format.h"
#include "config/station_texts.h"
#include "device/device_control.h"

namespace velk {

namespace {

// The transport's own codes, when its last call failed.
struct TransportCause {
  std::int32_t result;
  FailureCause cause;
};
constexpr TransportCause kTransportCauses[] = {
    {ZUB_ERROR_NO_DEVICE, FailureCause::kUnplugged},
    {ZUB_ERROR_NOT_FOUND, FailureCause::kUnplugged},
    {ZUB_ERROR_TIMEOUT, FailureCause::kSilent},
    {ZUB_ERROR_STALL, FailureCause::kRefused},
    {ZUB_ERROR_LENGTH, FailureCause::kWrongAnswer},
};

// The commands' own failure points, when the transport's last call went
// through. A status that is not good is the device refusing when the block
// is signed, else an answer the protocol does not know.
enum class Judge { kCause, kStatusBlock };
struct CommandCause {
  std::int32_t result;
  Judge judge;
  FailureCause cause;
};
constexpr CommandCause kCommandCauses[] = {
    {0, Judge::kCause, FailureCause::kWrongAnswer},  // a reply text that is not the protocol's
    {kWriteBadStatus, Judge::kStatusBlock, FailureCause::kNone},
    {kReadBadStatus, Judge::kStatusBlock, FailureCause::kNone},
    {kFinishBadStatus, Judge::kStatusBlock, FailureCause::kNone},
    {kSetFlagBadStatus, Judge::kStatusBlock, FailureCause::kNone},
    {kSetFlagBadReply, Judge::kCause, FailureCause::kWrongAnswer},
};

struct CauseText {
  FailureCause cause;
  unsigned text;
};
constexpr CauseText kCauseTexts[] = {
    {FailureCause::kUnplugged, kTextCauseUnplugged},
    {FailureCause::kSilent, kTextCauseSilent},
    {FailureCause::kWrongAnswer, kTextCauseWrongAnswer},
    {FailureCause::kRefused, kTextCauseRefused},
    {FailureCause::kLinkFailed, kTextCauseLinkFailed},
    {FailureCause::kStoredWrongly, kTextCauseStoredWrongly},
};

// Seconds as the operator reads them: one decimal below ten.
std::string Seconds(std::int64_t ms) {
  if (ms < 0) ms = 0;
  if (ms >= 10000) return std::to_string((ms + 500) / 1000);
  const std::int64_t tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

FailureCause CauseOfFailure(std::int32_t result, const TapRecord& last) {
  if (last.result != 0) {
    for (const TransportCause& c : kTransportCauses) {
      if (c.result == last.result) return c.cause;
    }
    return FailureCause::kLinkFailed;
  }
  for (const CommandCause& c : kCommandCauses) {
    if (c.result != result) continue;
    if (c.judge == Judge::kCause) return c.cause;
    if (!last.statusSeen) return FailureCause::kNone;
    return usb::StatusBlockSigned(last.status) ? FailureCause::kRefused
                                               : FailureCause::kWrongAnswer;
  }
  return FailureCause::kNone;
}

std::string FailureCauseText(FailureCause cause, std::int64_t waitedMs) {
  for (const CauseText& c : kCauseTexts) {
    if (c.cause == cause) {
      return WrapForLog(FormatLangText(LangText(c.text), {Seconds(waitedMs)}));
    }
  }
  return {};
}

}  // namespace velk
