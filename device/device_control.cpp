#include "device/device_control.h"

#include <cstdio>
#include <cstring>

#include "device/transfer_runner.h"
#include "platform/debug_out.h"
#include "wire/usb_protocol.h"

namespace velk {

namespace {

// The Chinese texts name the failed call and its phase: command, data or status. The greeting text
// says that the early check of the received data failed.
constexpr const char* kCommandPhaseSend = "命令阶段 Zub_Send出错";
constexpr const char* kDataPhaseRecvHandshake = "数据阶段 Zub_Recv出错";
constexpr const char* kDataPhaseSend = "数据阶段 Zub_Send 出错";
constexpr const char* kDataPhaseRecv = "数据阶段 Zub_Recv 出错";
constexpr const char* kStatusPhaseRecv = "状态阶段 Zub_Recv出错";
constexpr const char* kGreetingWrong = "提前判断接收的数据出错";
constexpr const char* kFinishedAndGone = "device left after its finish reply";
// Lies between the finish command's status traces 363 and 371, so the log tells a device that left
// after its answer from a failed or refused status block.
constexpr int kFinishGoneTrace = 364;

// The failure points of one command: trace numbers and result codes.
struct CommandTraits {
  const char* operation;
  const char* statusOperation;  // the handshake traces its status phase apart
  // Also returned when the transport or the caller's buffer is null, not just for a null device.
  std::int32_t nullHandle;
  int commandTrace;
  int dataTrace;
  const char* dataMessage;
  int statusRecvTrace;
  std::int32_t statusRecvResult;
  int statusBadTrace;
  std::int32_t statusBadResult;
};

// These tables are filled by position, so the values must follow the field order of CommandTraits;
// two swapped trace numbers would still compile. As an example, a handshake whose status receive
// fails traces 145 under "Zub_transmit_receive" and returns 147.
constexpr CommandTraits kHandshake{"EZub_Dev_ShankeHand",
                                   "Zub_transmit_receive",
                                   kHandshakeNullHandle,
                                   113,
                                   126,
                                   kDataPhaseRecvHandshake,
                                   145,
                                   kHandshakeStatusRecv,
                                   153,
                                   kHandshakeBadStatus};
// Writing is the command whose caller supplies the data, hence the message about a failed send
// where the other tables name a receive.
constexpr CommandTraits kWrite{"EZub_Dev_Write",
                               "EZub_Dev_Write",
                               kWriteNullHandle,
                               199,
                               212,
                               kDataPhaseSend,
                               224,
                               kWriteStatusRecv,
                               232,
                               kWriteBadStatus};
constexpr CommandTraits kRead{"EZub_Dev_Read",
                              "EZub_Dev_Read",
                              kReadNullHandle,
                              272,
                              285,
                              kDataPhaseRecv,
                              297,
                              kReadStatusRecv,
                              305,
                              kReadBadStatus};
constexpr CommandTraits kFinish{"EZub_Dev_Finish",
                                "EZub_Dev_Finish",
                                kFinishNullHandle,
                                339,
                                351,
                                kDataPhaseRecv,
                                363,
                                kFinishStatusRecv,
                                371,
                                kFinishBadStatus};
constexpr CommandTraits kSetFlag{"EZub_Dev_SetFlag",
                                 "EZub_Dev_SetFlag",
                                 kSetFlagNullHandle,
                                 410,
                                 422,
                                 kDataPhaseRecv,
                                 434,
                                 kSetFlagStatusRecv,
                                 442,
                                 kSetFlagBadStatus};

void Trace(const char* operation, int trace, const char* message) {
  ErrorTrace(operation, kDeviceControlSource, trace, message);
}

// Sends the command block and runs the data phase. Returns 0 or the
// transport's code (after its trace).
std::int32_t CommandAndData(const CommandTraits& traits, const DeviceTransport* transport,
                            void* device, usb::SubCommand command, std::uint32_t startSector,
                            const unsigned char* out, unsigned char* in) {
  std::uint8_t block[usb::kCommandBlockSize];
  usb::EncodeCommandBlock(block, command, startSector);
  std::uint32_t transferred = 0;
  std::int32_t result = 0;
  RunTransfer([&] { result = transport->Zub_Send(&device, block, sizeof block, &transferred); });
  if (result != 0) {
    Trace(traits.operation, traits.commandTrace, kCommandPhaseSend);
    return result;
  }
  const std::uint32_t length = usb::DataLength(command);
  RunTransfer([&] {
    result = usb::DataPhaseIn(command) ? transport->Zub_Recv(&device, in, length, &transferred)
                                       : transport->Zub_Send(&device, out, length, &transferred);
  });
  if (result != 0) {
    Trace(traits.operation, traits.dataTrace, traits.dataMessage);
    return result;
  }
  return 0;
}

// Receives and checks the status block. Returns 0, or the command's
// status-receive or bad-status code. With goneIsDone a device that left the
// bus instead of sending its status block counts as done.
std::int32_t StatusPhase(const CommandTraits& traits, const DeviceTransport* transport,
                         void* device, bool goneIsDone = false) {
  std::uint8_t status[usb::kStatusBlockSize] = {};
  std::uint32_t transferred = 0;
  std::int32_t result = 0;
  RunTransfer([&] { result = transport->Zub_Recv(&device, status, sizeof status, &transferred); });
  if (result == ZUB_ERROR_NO_DEVICE && goneIsDone) {
    Trace(traits.operation, kFinishGoneTrace, kFinishedAndGone);
    return 0;
  }
  if (result != 0) {
    Trace(traits.statusOperation, traits.statusRecvTrace, kStatusPhaseRecv);
    return traits.statusRecvResult;
  }
  if (!usb::StatusBlockAccepted(status)) {
    Trace(traits.statusOperation, traits.statusBadTrace, kStatusPhaseRecv);
    return traits.statusBadResult;
  }
  return 0;
}

// A missing transport counts like a missing device: nothing to talk through.
bool Unusable(const DeviceTransport* transport, void* device) {
  return device == nullptr || transport == nullptr;
}

}  // namespace

void ErrorTrace(const char* operation, const char* source, int trace, const char* message) {
  plat::DebugPrintf("%s VelkSN Err:%s Ln%d \n%s", operation, source, trace, message);
}

std::int32_t EZub_Dev_ShankeHand(const DeviceTransport* transport, void* device,
                                 unsigned char* reply) {
  if (Unusable(transport, device) || reply == nullptr) return kHandshake.nullHandle;
  std::int32_t result =
      CommandAndData(kHandshake, transport, device, usb::SubCommand::kHandshake, 0, nullptr, reply);
  if (result != 0) return result;
  // Checked before the status phase, so an unexpected device is turned away with 136 whatever its
  // status block would say.
  if (!usb::GreetingMatches(reply)) {
    Trace(kHandshake.operation, 133, kGreetingWrong);
    return kHandshakeBadGreeting;
  }
  return StatusPhase(kHandshake, transport, device);
}

std::int32_t EZub_Dev_Write(const DeviceTransport* transport, void* device,
                            std::uint32_t startSector, const unsigned char* data) {
  if (Unusable(transport, device) || data == nullptr) return kWrite.nullHandle;
  std::int32_t result = CommandAndData(kWrite, transport, device, usb::SubCommand::kWrite,
                                       startSector, data, nullptr);
  if (result != 0) return result;
  return StatusPhase(kWrite, transport, device);
}

// The data phase fills data before the status block is read, so the buffer may already have
// changed when 299 or 307 comes back. Its content counts only after a return of 0.
std::int32_t EZub_Dev_Read(const DeviceTransport* transport, void* device,
                           std::uint32_t startSector, unsigned char* data) {
  if (Unusable(transport, device) || data == nullptr) return kRead.nullHandle;
  std::int32_t result =
      CommandAndData(kRead, transport, device, usb::SubCommand::kRead, startSector, nullptr, data);
  if (result != 0) return result;
  return StatusPhase(kRead, transport, device);
}

// Compares the device's text itself and keeps the reply local, unlike EZub_Dev_Finish, which hands
// its reply to the caller.
std::int32_t EZub_Dev_SetFlag(const DeviceTransport* transport, void* device) {
  if (Unusable(transport, device)) return kSetFlag.nullHandle;
  unsigned char reply[usb::kTextReplySize] = {};
  std::int32_t result =
      CommandAndData(kSetFlag, transport, device, usb::SubCommand::kSetFlag, 0, nullptr, reply);
  if (result != 0) return result;
  // The status block is judged before the text, so a device that gets both wrong yields 444, not
  // 452.
  result = StatusPhase(kSetFlag, transport, device);
  if (result != 0) return result;
  if (!usb::ReplyTextIs(reply, sizeof reply, usb::kSetFlagReply)) {
    // The reply comes from the device: print at most its 68 bytes, even when
    // it holds no terminator.
    char text[usb::kTextReplySize + 1] = {};
    // The extra zeroed byte in text ends the string even if all 68 reply bytes are non-zero.
    std::memcpy(text, reply, strnlen(reinterpret_cast<const char*>(reply), sizeof reply));
    // Room for the longest case: the prefix takes 24 characters, the text up to 68 and the
    // terminator 1, which makes 93 of the 101 bytes.
    char operation[sizeof text + 32];
    std::snprintf(operation, sizeof operation, "EZub_Dev_SetFlag Return %s", text);
    Trace(operation, 450, text);
    return kSetFlagBadReply;
  }
  return 0;
}

std::int32_t EZub_Dev_Finish(const DeviceTransport* transport, void* device, unsigned char* reply) {
  if (Unusable(transport, device) || reply == nullptr) return kFinish.nullHandle;
  std::int32_t result =
      CommandAndData(kFinish, transport, device, usb::SubCommand::kFinish, 0, nullptr, reply);
  // Returning here means the reply is examined only after a successful data phase. A device that
  // leaves before answering is therefore still an error, passed on as the transport's code.
  if (result != 0) return result;
  // A device may leave the bus to restart as soon as it has answered that
  // the burn is finished, before its status block goes out: its answer
  // stands.
  return StatusPhase(kFinish, transport, device,
                     usb::ReplyTextIs(reply, usb::kTextReplySize, usb::kFinishReply));
}

}  // namespace velk
