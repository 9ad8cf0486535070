#include "sim/device_model.h"

#include <cstring>

namespace velk::sim {

namespace {

constexpr std::uint8_t kStatusGood = 0;
constexpr std::uint8_t kStatusFailed = 1;

// Greetings of the faulty devices: 16 bytes each.
constexpr char kWrongGreetingText[] = "VELKSN-BURN-V0.9";
constexpr char kUpdateGreetingText[] = "QTRS-UPDATE-MODE";
constexpr char kWrongSetFlagText[] = "usb_burn_unsaved";
constexpr char kWrongFinishText[] = "usb_burn_finish!";

Command KindOf(usb::SubCommand sub) {
  switch (sub) {
    case usb::SubCommand::kHandshake:
      return Command::kHandshake;
    case usb::SubCommand::kWrite:
      return Command::kWrite;
    case usb::SubCommand::kRead:
      return Command::kRead;
    case usb::SubCommand::kFinish:
      return Command::kFinish;
    case usb::SubCommand::kSetFlag:
      return Command::kSetFlag;
  }
  return Command::kAny;
}

struct Name {
  const char* text;
  int value;
};

// ParseFault and FaultHelp both read these tables, so a name added here is accepted and listed in
// the help at once.
constexpr Name kKinds[] = {
    {"stall", static_cast<int>(FaultKind::kStall)},
    {"status", static_cast<int>(FaultKind::kStatusNonZero)},
    {"signature", static_cast<int>(FaultKind::kBadSignature)},
    {"greeting", static_cast<int>(FaultKind::kWrongGreeting)},
    {"update-mode", static_cast<int>(FaultKind::kUpdateMode)},
    {"setflag-reply", static_cast<int>(FaultKind::kWrongSetFlagReply)},
    {"finish-reply", static_cast<int>(FaultKind::kWrongFinishReply)},
    {"silent", static_cast<int>(FaultKind::kSilent)},
    {"vanish", static_cast<int>(FaultKind::kVanish)},
    {"corrupt", static_cast<int>(FaultKind::kCorrupt)},
};
constexpr Name kCommands[] = {
    {"handshake", static_cast<int>(Command::kHandshake)},
    {"write", static_cast<int>(Command::kWrite)},
    {"read", static_cast<int>(Command::kRead)},
    {"finish", static_cast<int>(Command::kFinish)},
    {"setflag", static_cast<int>(Command::kSetFlag)},
    {"any", static_cast<int>(Command::kAny)},
};
constexpr Name kPhases[] = {
    {"command", static_cast<int>(Phase::kCommand)},
    {"data", static_cast<int>(Phase::kData)},
    {"status", static_cast<int>(Phase::kStatus)},
};

template <std::size_t N>
bool Lookup(const Name (&table)[N], std::string_view text, int& value) {
  for (const Name& n : table) {
    if (text == n.text) {
      value = n.value;
      return true;
    }
  }
  return false;
}

// Takes the text up to the next colon and moves rest past it: "stall:write:data" yields "stall"
// and leaves "write:data". After the last field rest is empty, but a trailing colon leaves it
// empty as well.
std::string_view NextField(std::string_view& rest) {
  const std::size_t colon = rest.find(':');
  std::string_view field = rest.substr(0, colon);
  rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  return field;
}

}  // namespace

// Reads kind[:command[:phase[:occurrence]]]. The result is built in a local, so out is untouched
// when the text is refused.
bool ParseFault(std::string_view text, Fault& out) {
  Fault fault;
  std::string_view rest = text;
  int value = 0;
  if (!Lookup(kKinds, NextField(rest), value)) return false;
  fault.kind = static_cast<FaultKind>(value);
  // Faults that belong to one command default to it.
  switch (fault.kind) {
    case FaultKind::kWrongGreeting:
    case FaultKind::kUpdateMode:
      fault.command = Command::kHandshake;
      fault.phase = Phase::kData;
      break;
    case FaultKind::kWrongSetFlagReply:
      fault.command = Command::kSetFlag;
      fault.phase = Phase::kData;
      break;
    case FaultKind::kWrongFinishReply:
      fault.command = Command::kFinish;
      fault.phase = Phase::kData;
      break;
    case FaultKind::kStatusNonZero:
    case FaultKind::kBadSignature:
      fault.phase = Phase::kStatus;
      break;
    // "corrupt" alone spoils what a write stores; "corrupt:read" keeps the data phase set here and
    // spoils the reply to a read instead.
    case FaultKind::kCorrupt:
      fault.command = Command::kWrite;
      fault.phase = Phase::kData;
      break;
    default:
      break;
  }
  // The search for a colon catches "stall:", whose rest is empty: the empty command name is then
  // looked up and refused, while plain "stall" keeps the defaults.
  if (!rest.empty() || text.find(':') != std::string_view::npos) {
    if (!Lookup(kCommands, NextField(rest), value)) return false;
    fault.command = static_cast<Command>(value);
  }
  if (!rest.empty()) {
    if (!Lookup(kPhases, NextField(rest), value)) return false;
    fault.phase = static_cast<Phase>(value);
  }
  if (!rest.empty()) {
    unsigned n = 0;
    for (char c : rest) {
      // The bound is tested before the next digit is added, so n ends at 1000009 at most and
      // cannot overflow. A further colon is refused here as a non-digit.
      if (c < '0' || c > '9' || n > 100000) return false;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    fault.occurrence = n;
  }
  out = fault;
  return true;
}

std::string FaultHelp() {
  std::string help = "  kinds:";
  for (const Name& n : kKinds) help += std::string(" ") + n.text;
  help += "\n  commands:";
  for (const Name& n : kCommands) help += std::string(" ") + n.text;
  help += "\n  phases:";
  for (const Name& n : kPhases) help += std::string(" ") + n.text;
  return help + "\n";
}

DeviceModel::DeviceModel(PrivateArea& area, std::vector<Fault> faults)
    : area_(area), faults_(std::move(faults)) {}

std::size_t DeviceModel::PendingIn() const {
  if (dead_ != Outcome::kOk) return 0;
  if (state_ == State::kDataIn) return reply_.size();
  if (state_ == State::kStatus) return usb::kStatusBlockSize;
  return 0;
}

// Drops the transfer under way but leaves dead_ and the command counts alone: a silent device
// stays silent, and occurrences go on counting across a reset.
void DeviceModel::Reset() {
  state_ = State::kIdle;
  reply_.clear();
}

// The first match in list order wins and hides later ones. The count belongs to the current
// command's kind, so an "any" fault with occurrence 2 hits the second handshake and also the
// second write, not the second command overall. Occurrence 0 matches every time.
const Fault* DeviceModel::FaultAt(Phase phase) const {
  const unsigned count = counts_[static_cast<int>(currentKind_)];
  for (const Fault& f : faults_) {
    if (f.phase != phase) continue;
    if (f.command != Command::kAny && f.command != currentKind_) continue;
    if (f.occurrence != 0 && f.occurrence != count) continue;
    return &f;
  }
  return nullptr;
}

const Fault* DeviceModel::Applies(Phase phase, FaultKind kind) {
  const Fault* f = FaultAt(phase);
  if (f == nullptr || f->kind != kind) return nullptr;
  faultShown_ = true;
  return f;
}

Outcome DeviceModel::Disrupt(Phase phase) {
  const Fault* f = FaultAt(phase);
  if (f == nullptr) return Outcome::kOk;
  switch (f->kind) {
    case FaultKind::kStall:
      faultShown_ = true;
      state_ = State::kIdle;
      return Outcome::kStall;
    case FaultKind::kSilent:
    case FaultKind::kVanish:
      faultShown_ = true;
      dead_ = f->kind == FaultKind::kSilent ? Outcome::kSilent : Outcome::kGone;
      return dead_;
    default:
      return Outcome::kOk;
  }
}

Outcome DeviceModel::StartCommand(const usb::DecodedCommand& command) {
  current_ = command;
  currentKind_ = KindOf(command.command);
  // Counted before the faults are consulted, so the first command of a kind is occurrence 1. The
  // count stops at its maximum instead of wrapping to 0.
  unsigned& count = counts_[static_cast<int>(currentKind_)];
  if (count < 0xFFFFFFFFu) ++count;
  const Outcome o = Disrupt(Phase::kCommand);
  if (o != Outcome::kOk) return o;
  // Must come before PrepareReply, which may set the status to failed for this command.
  status_ = kStatusGood;
  if (command.command == usb::SubCommand::kWrite) {
    state_ = State::kDataOut;
  } else {
    PrepareReply(command);
    state_ = State::kDataIn;
  }
  return Outcome::kOk;
}

void DeviceModel::PrepareReply(const usb::DecodedCommand& command) {
  reply_.assign(usb::DataLength(command.command), 0);
  auto text = [&](const char* t) { std::memcpy(reply_.data(), t, std::strlen(t)); };
  switch (command.command) {
    case usb::SubCommand::kHandshake:
      if (Applies(Phase::kData, FaultKind::kWrongGreeting) != nullptr) {
        text(kWrongGreetingText);
      } else if (Applies(Phase::kData, FaultKind::kUpdateMode) != nullptr) {
        text(kUpdateGreetingText);
      } else {
        std::memcpy(reply_.data(), usb::kBurnGreeting, usb::kGreetingSize);
      }
      usb::Store32(reply_.data() + usb::kReplyPrivateSize, area_.size());
      break;
    case usb::SubCommand::kRead: {
      const std::uint64_t offset = std::uint64_t{command.startSector} * usb::kSectorSize;
      // After the no-read flag the private area is not handed out any more.
      if (area_.noReadFlag() || command.sectorCount != usb::kSectorsPerTransfer ||
          !area_.Read(offset, reply_.data(), reply_.size())) {
        std::fill(reply_.begin(), reply_.end(), 0);
        status_ = kStatusFailed;
      } else if (Applies(Phase::kData, FaultKind::kCorrupt) != nullptr) {
        reply_[kCorruptByte] ^= 0xFF;
      }
      break;
    }
    case usb::SubCommand::kSetFlag:
      text(Applies(Phase::kData, FaultKind::kWrongSetFlagReply) != nullptr ? kWrongSetFlagText
                                                                           : usb::kSetFlagReply);
      area_.SetNoReadFlag();
      break;
    case usb::SubCommand::kFinish:
      finishReplyGood_ = Applies(Phase::kData, FaultKind::kWrongFinishReply) == nullptr;
      text(finishReplyGood_ ? usb::kFinishReply : kWrongFinishText);
      break;
    case usb::SubCommand::kWrite:
      break;
  }
}

Outcome DeviceModel::Out(const std::uint8_t* data, std::size_t size) {
  if (dead_ != Outcome::kOk) return dead_;
  usb::DecodedCommand command;
  // A command block always starts a new command, whatever the host missed.
  if (state_ != State::kDataOut && usb::DecodeCommandBlock(data, size, command)) {
    return StartCommand(command);
  }
  if (state_ != State::kDataOut || size != usb::kTransferSize) {
    state_ = State::kIdle;
    return Outcome::kStall;
  }
  const Outcome o = Disrupt(Phase::kData);
  if (o != Outcome::kOk) return o;
  const std::uint64_t offset = std::uint64_t{current_.startSector} * usb::kSectorSize;
  if (current_.sectorCount != usb::kSectorsPerTransfer || !area_.Write(offset, data, size)) {
    status_ = kStatusFailed;
  } else if (Applies(Phase::kData, FaultKind::kCorrupt) != nullptr) {
    // The device takes the transfer and answers well, but keeps one byte wrong.
    const std::uint8_t wrong = static_cast<std::uint8_t>(data[kCorruptByte] ^ 0xFF);
    area_.Write(offset + kCorruptByte, &wrong, 1);
  }
  state_ = State::kStatus;
  return Outcome::kOk;
}

Outcome DeviceModel::In(std::uint8_t* data, std::size_t size, std::size_t& produced) {
  produced = 0;
  if (dead_ != Outcome::kOk) return dead_;
  if (state_ == State::kDataIn) {
    const Outcome o = Disrupt(Phase::kData);
    if (o != Outcome::kOk) return o;
    produced = std::min(size, reply_.size());
    std::memcpy(data, reply_.data(), produced);
    state_ = State::kStatus;
    return Outcome::kOk;
  }
  if (state_ == State::kStatus) {
    const Outcome o = Disrupt(Phase::kStatus);
    if (o != Outcome::kOk) return o;
    std::uint8_t block[usb::kStatusBlockSize];
    const Fault* f = FaultAt(Phase::kStatus);
    std::uint8_t status = status_;
    if (Applies(Phase::kStatus, FaultKind::kStatusNonZero) != nullptr) status = kStatusFailed;
    usb::EncodeStatusBlock(block, status);
    if (Applies(Phase::kStatus, FaultKind::kBadSignature) != nullptr) {
      block[usb::kCswSignature + 3] = 'X';
    }
    produced = std::min(size, sizeof block);
    std::memcpy(data, block, produced);
    state_ = State::kIdle;
    if (current_.command == usb::SubCommand::kFinish && status == kStatusGood && f == nullptr &&
        finishReplyGood_) {
      finished_ = true;
    }
    return Outcome::kOk;
  }
  // Nothing to hand out: the host is out of step.
  state_ = State::kIdle;
  return Outcome::kStall;
}

}  // namespace velk::sim
