#include "wire/usb_protocol.h"

#include <cstring>

namespace velk::usb {

std::uint32_t DataLength(SubCommand command) {
  switch (command) {
    case SubCommand::kHandshake:
      return kHandshakeReplySize;
    case SubCommand::kWrite:
    case SubCommand::kRead:
      return kTransferSize;
    case SubCommand::kFinish:
    case SubCommand::kSetFlag:
      return kTextReplySize;
  }
  // Reached only by a value outside the enumerators, which a cast can produce.
  return 0;
}

// Handshake, finish and set-flag bring their replies in the data phase, so they count as inbound
// too.
bool DataPhaseIn(SubCommand command) { return command != SubCommand::kWrite; }

void EncodeCommandBlock(std::uint8_t (&out)[kCommandBlockSize], SubCommand command,
                        std::uint32_t startSector) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out + kCbwSignature, kCommandSignature, sizeof kCommandSignature);
  Store32(out + kCbwDataLength, DataLength(command));
  out[kCbwOpcode] = kVendorOpcode;
  out[kCbwSubCommand] = static_cast<std::uint8_t>(command);
  // For the other commands startSector is ignored and both sector fields stay zero.
  if (command == SubCommand::kWrite || command == SubCommand::kRead) {
    Store32(out + kCbwStartSector, startSector);
    Store32(out + kCbwSectorCount, kSectorsPerTransfer);
  }
}

bool DecodeCommandBlock(const std::uint8_t* block, std::size_t size, DecodedCommand& out) {
  if (block == nullptr || size != kCommandBlockSize) return false;
  if (std::memcmp(block + kCbwSignature, kCommandSignature, sizeof kCommandSignature) != 0)
    return false;
  if (block[kCbwOpcode] != kVendorOpcode) return false;
  const std::uint8_t sub = block[kCbwSubCommand];
  SubCommand command;
  // Switching on the raw byte keeps unknown values, such as 2, from becoming a SubCommand.
  switch (sub) {
    case 0:
      command = SubCommand::kHandshake;
      break;
    case 1:
      command = SubCommand::kWrite;
      break;
    case 3:
      command = SubCommand::kRead;
      break;
    case 4:
      command = SubCommand::kFinish;
      break;
    case 5:
      command = SubCommand::kSetFlag;
      break;
    default:
      return false;
  }
  out.command = command;
  out.dataLength = Load32(block + kCbwDataLength);
  out.startSector = Load32(block + kCbwStartSector);
  out.sectorCount = Load32(block + kCbwSectorCount);
  return true;
}

void EncodeStatusBlock(std::uint8_t (&out)[kStatusBlockSize], std::uint8_t status) {
  std::memset(out, 0, sizeof out);
  std::memcpy(out + kCswSignature, kStatusSignature, sizeof kStatusSignature);
  out[kCswStatus] = status;
}

bool StatusBlockAccepted(const std::uint8_t (&block)[kStatusBlockSize]) {
  return block[kCswStatus] == 0 && StatusBlockSigned(block);
}

bool StatusBlockSigned(const std::uint8_t (&block)[kStatusBlockSize]) {
  return std::memcmp(block + kCswSignature, kStatusSignature, sizeof kStatusSignature) == 0;
}

// No size is passed, so reply must hold at least 16 readable bytes.
bool GreetingMatches(const std::uint8_t* reply) {
  return std::memcmp(reply + kReplyGreeting, kBurnGreeting, kGreetingSize) == 0;
}

bool ReplyTextIs(const std::uint8_t* reply, std::size_t size, const char* text) {
  const std::size_t want = std::strlen(text);
  // Equal sizes are refused as well, because the terminator needs a byte: a 68-byte reply holds at
  // most 67 characters.
  if (want >= size) return false;
  return std::memcmp(reply, text, want) == 0 && reply[want] == 0;
}

}  // namespace velk::usb
