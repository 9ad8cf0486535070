// The five burn-mode commands. Each frames one exchange (command block, data
// phase, status block) over the transport's Zub_Send and Zub_Recv, checks
// it, and returns 0 or a result code: either the transport's own error code,
// passed through unchanged, or one of the codes below, one per failure
// point. Every failure except a null handle writes one trace line to the
// debug output. A failed command leaves the device open; nothing is retried.
#pragma once

#include <cstdint>

#include "device/transport_interface.h"

namespace velk {

// Result codes of the commands.
enum DeviceControlResult : std::int32_t {
  kHandshakeNullHandle = 96,
  kHandshakeBadGreeting = 136,
  kHandshakeStatusRecv = 147,
  kHandshakeBadStatus = 155,
  kWriteNullHandle = 172,
  kWriteStatusRecv = 226,
  kWriteBadStatus = 234,
  kReadNullHandle = 250,
  kReadStatusRecv = 299,
  kReadBadStatus = 307,
  kFinishNullHandle = 323,
  kFinishStatusRecv = 365,
  kFinishBadStatus = 373,
  kSetFlagNullHandle = 394,
  kSetFlagStatusRecv = 436,
  kSetFlagBadStatus = 444,
  kSetFlagBadReply = 452,
};

// The source name every trace line of the commands carries.
inline constexpr const char* kDeviceControlSource = ".\\DeviceControl";

// Writes one diagnostic line: "<operation> VelkSN Err:<source> Ln<trace> \n<message>".
void ErrorTrace(const char* operation, const char* source, int trace, const char* message);

// Greets the device; reply is a caller-owned 32-byte buffer that receives
// the greeting and the private-area size at offset 16. Returns 96 for a null
// handle, 136 when the greeting is not the burn greeting (the status block
// is then left unread), 147/155 for a failed or bad status block, or the
// transport's code.
std::int32_t EZub_Dev_ShankeHand(const DeviceTransport* transport, void* device,
                                 unsigned char* reply);

// Writes 65536 bytes at startSector (512-byte sectors, 128 of them). Returns
// 172 for a null handle, 226/234 for a failed or bad status block, or the
// transport's code.
std::int32_t EZub_Dev_Write(const DeviceTransport* transport, void* device,
                            std::uint32_t startSector, const unsigned char* data);

// Reads 65536 bytes from startSector into data. Returns 250 for a null
// handle, 299/307 for a failed or bad status block, or the transport's code.
std::int32_t EZub_Dev_Read(const DeviceTransport* transport, void* device,
                           std::uint32_t startSector, unsigned char* data);

// Forbids later reads of the private area. Returns 394 for a null handle,
// 436/444 for a failed or bad status block, 452 when the device does not
// answer "usb_burn_saved", or the transport's code.
std::int32_t EZub_Dev_SetFlag(const DeviceTransport* transport, void* device);

// Ends the burn; reply is a caller-owned, zero-filled 68-byte buffer that
// receives the device's text, which the caller compares. Returns 323 for a
// null handle, 365/373 for a failed or bad status block, or the transport's
// code. A device that answered "usb_burn_finish" and then left the bus
// before its status block (it restarts to end the burn) has finished: 0,
// with a trace line.
std::int32_t EZub_Dev_Finish(const DeviceTransport* transport, void* device, unsigned char* reply);

}  // namespace velk
