// The burn-mode command protocol on the wire: a 31-byte command block goes
// out, a data phase of fixed length follows, and a 13-byte status block comes
// back, the way USB mass-storage bulk-only transport frames a command. The
// command bytes are vendor ones (opcode 0xF3 and a sub-command). Both the
// station and the device model build and read the blocks through this file,
// field by field, never by casting a struct onto bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velk::usb {

// Command block (31 bytes, little-endian, zero-filled before use).
inline constexpr std::size_t kCommandBlockSize = 31;
inline constexpr std::size_t kCbwSignature = 0;       // 4 bytes "USBC"
inline constexpr std::size_t kCbwTag = 4;             // u32, always 0
inline constexpr std::size_t kCbwDataLength = 8;      // u32, bytes of the data phase
inline constexpr std::size_t kCbwFlags = 12;          // u8, always 0
inline constexpr std::size_t kCbwLun = 13;            // u8, always 0
inline constexpr std::size_t kCbwCommandLength = 14;  // u8, always 0
inline constexpr std::size_t kCbwOpcode = 15;         // u8, kVendorOpcode
inline constexpr std::size_t kCbwSubCommand = 16;     // u8, SubCommand
inline constexpr std::size_t kCbwStartSector = 19;    // u32, 512-byte sectors
inline constexpr std::size_t kCbwSectorCount = 23;    // u32, kSectorsPerTransfer

// Status block (13 bytes).
inline constexpr std::size_t kStatusBlockSize = 13;
inline constexpr std::size_t kCswSignature = 0;  // 4 bytes "USBS"
inline constexpr std::size_t kCswTag = 4;        // u32, not examined
inline constexpr std::size_t kCswResidue = 8;    // u32, not examined
inline constexpr std::size_t kCswStatus = 12;    // u8, 0 = good

inline constexpr std::uint8_t kCommandSignature[4] = {'U', 'S', 'B', 'C'};
inline constexpr std::uint8_t kStatusSignature[4] = {'U', 'S', 'B', 'S'};
inline constexpr std::uint8_t kVendorOpcode = 0xF3;

enum class SubCommand : std::uint8_t {
  kHandshake = 0,
  kWrite = 1,
  kRead = 3,
  kFinish = 4,
  kSetFlag = 5,
};

// Data-phase lengths.
inline constexpr std::uint32_t kHandshakeReplySize = 32;
inline constexpr std::uint32_t kTransferSize = 65536;
inline constexpr std::uint32_t kTextReplySize = 68;  // finish and set-flag replies
inline constexpr std::uint32_t kSectorSize = 512;
inline constexpr std::uint32_t kSectorsPerTransfer = kTransferSize / kSectorSize;  // 128

// Handshake reply (32 bytes).
inline constexpr std::size_t kGreetingSize = 16;
inline constexpr std::size_t kReplyGreeting = 0;      // 16 bytes, no terminator
inline constexpr std::size_t kReplyPrivateSize = 16;  // u32, bytes of the private area

// The greeting a device sends in its burn mode: 16 printable characters,
// compared in full.
inline constexpr char kBurnGreeting[kGreetingSize + 1] = "VELKSN-BURN-V1.0";
// A device in its update mode greets with text that begins with this.
inline constexpr char kUpdateModeMark[5] = "QTRS";

// Replies of the set-flag and finish commands (NUL-terminated text).
inline constexpr char kSetFlagReply[] = "usb_burn_saved";
inline constexpr char kFinishReply[] = "usb_burn_finish";

// Image layout on the device: the first transfer carries the image length.
inline constexpr std::size_t kImageLengthOffset = 1024;  // u32 in transfer 0

inline void Store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint32_t Load32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The data-phase length a sub-command carries.
std::uint32_t DataLength(SubCommand command);

// True for the sub-commands whose data phase runs from device to host.
bool DataPhaseIn(SubCommand command);

// Builds a command block into out: zero-filled, then the signature, the data
// length of command, the opcode and the sub-command; for write and read also
// startSector and the sector count 128.
void EncodeCommandBlock(std::uint8_t (&out)[kCommandBlockSize], SubCommand command,
                        std::uint32_t startSector);

// What a device reads from a command block.
struct DecodedCommand {
  SubCommand command = SubCommand::kHandshake;
  std::uint32_t dataLength = 0;
  std::uint32_t startSector = 0;
  std::uint32_t sectorCount = 0;
};

// Reads a command block of size bytes. Returns false (out untouched) unless
// it is 31 bytes long with signature "USBC", opcode 0xF3 and a known
// sub-command.
bool DecodeCommandBlock(const std::uint8_t* block, std::size_t size, DecodedCommand& out);

// Builds a status block: signature "USBS", tag 0, residue 0 and status.
void EncodeStatusBlock(std::uint8_t (&out)[kStatusBlockSize], std::uint8_t status);

// True when the status block carries signature "USBS" and status 0; tag and
// residue never matter.
bool StatusBlockAccepted(const std::uint8_t (&block)[kStatusBlockSize]);

// True when the status block carries signature "USBS", whatever its status:
// a block that is signed but not accepted is the device saying no.
bool StatusBlockSigned(const std::uint8_t (&block)[kStatusBlockSize]);

// True when the first 16 bytes of a handshake reply are the burn greeting.
bool GreetingMatches(const std::uint8_t* reply);

// True when a 68-byte reply buffer holds exactly text followed by NUL. A
// buffer without any NUL never matches.
bool ReplyTextIs(const std::uint8_t* reply, std::size_t size, const char* text);

}  // namespace velk::usb
