// A burn-mode device as the host sees it through its two bulk endpoints: it
// takes a command block, runs the command's data phase and hands back a
// status block. It greets with the burn greeting and its private-area size,
// stores and returns 65536-byte sector transfers, takes the no-read flag
// (after which reads of the private area fail with a bad status) and ends
// the burn on finish. Faults make it fail the way real devices do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/usb_protocol.h"
#include "sim/private_area.h"

namespace velk::sim {

enum class Command { kHandshake, kWrite, kRead, kFinish, kSetFlag, kAny };
enum class Phase { kCommand, kData, kStatus };

enum class FaultKind {
  kStall,          // the phase is refused: the endpoint halts
  kStatusNonZero,  // the status block carries status 1
  kBadSignature,   // the status block is not signed "USBS"
  kWrongGreeting,  // the handshake greets with other text
  kUpdateMode,     // the handshake greets like a device in its update mode
  kWrongSetFlagReply,
  kWrongFinishReply,
  kSilent,   // from the phase on the device answers nothing at all
  kVanish,   // the device disappears at the phase
  kCorrupt,  // a write stores, or a read hands out, one byte flipped
             // (byte kCorruptByte of the transfer); all else goes well
};

// The byte of a 65536-byte transfer that the corrupt fault flips: byte 1 of
// the transfer's ninth sector.
inline constexpr std::size_t kCorruptByte = 8 * 512 + 1;

struct Fault {
  FaultKind kind = FaultKind::kStall;
  Command command = Command::kAny;
  Phase phase = Phase::kCommand;
  unsigned occurrence = 0;  // only the n-th command of its kind (1-based); 0 = every one
};

// Reads "KIND[:COMMAND[:PHASE[:N]]]", for example "stall:write:data",
// "status:read", "update-mode", "vanish:write:data:3", "corrupt:write:data:2". Returns false for
// text that names no fault.
bool ParseFault(std::string_view text, Fault& out);

// The fault kinds, commands and phases as ParseFault spells them.
std::string FaultHelp();

// What a transfer did.
enum class Outcome {
  kOk,      // moved
  kStall,   // the endpoint halted; the command is aborted
  kSilent,  // no answer, now or later
  kGone,    // the device left the bus
};

class DeviceModel {
 public:
  DeviceModel(PrivateArea& area, std::vector<Fault> faults = {});

  // A host-to-device transfer of size bytes.
  Outcome Out(const std::uint8_t* data, std::size_t size);
  // A device-to-host transfer: the host asks for up to size bytes; produced
  // gets the count delivered.
  Outcome In(std::uint8_t* data, std::size_t size, std::size_t& produced);

  // Bytes the device has ready for the host's next bulk-in transfer: the
  // data or status phase of the current command; 0 when it has nothing.
  std::size_t PendingIn() const;
  // True when what is pending is the status block.
  bool StatusNext() const { return state_ == State::kStatus; }

  // The fault planned for the command under way at phase, if any. A unit on
  // a real bus refuses a data-out phase before the data is in (it halts its
  // endpoint, goes quiet or leaves), so it must know ahead.
  const Fault* PlannedFault(Phase phase) const { return FaultAt(phase); }

  // A new connection: protocol state back to waiting for a command block.
  void Reset();

  // True once a finish has been answered with a good status: the device
  // then leaves its burn mode.
  bool finished() const { return finished_; }
  // True once one of the device's faults has taken effect (a refused phase,
  // a bad status or signature, a wrong reply, a byte kept or handed out
  // wrong, silence, vanishing): the unit has failed. A new connection does
  // not clear it.
  bool faultShown() const { return faultShown_; }
  bool silent() const { return dead_ == Outcome::kSilent; }
  bool gone() const { return dead_ == Outcome::kGone; }

 private:
  enum class State { kIdle, kDataOut, kDataIn, kStatus };

  // The fault planned for the current command at phase, if any.
  const Fault* FaultAt(Phase phase) const;
  // The fault planned for the current command at phase when it is of kind
  // (it then takes effect, and faultShown becomes true); else nullptr.
  const Fault* Applies(Phase phase, FaultKind kind);
  // kOk, or the outcome a planned stall, silence or vanishing gives.
  Outcome Disrupt(Phase phase);
  Outcome StartCommand(const usb::DecodedCommand& command);
  void PrepareReply(const usb::DecodedCommand& command);

  PrivateArea& area_;
  std::vector<Fault> faults_;
  State state_ = State::kIdle;
  usb::DecodedCommand current_{};
  Command currentKind_ = Command::kHandshake;
  unsigned counts_[5] = {};
  std::vector<std::uint8_t> reply_;
  std::uint8_t status_ = 0;
  bool finished_ = false;
  bool finishReplyGood_ = false;
  bool faultShown_ = false;
  Outcome dead_ = Outcome::kOk;
};

}  // namespace velk::sim
