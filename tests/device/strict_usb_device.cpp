/*
 * Plays the device's side of a bulk-only USB exchange one host transfer at a time, on top of a
 * device model that decides each answer. A command block enters through Out, which counts it and
 * selects the data direction. Outgoing data is collected until complete before the model sees it,
 * while incoming data and status blocks are made on demand by Produce, queued in fifo_ and cut
 * into packets by Deliver. stage_ tells which phase comes next, and the queue and halt flags can
 * hold the host back whatever the stage.
 */
#include "strict_usb_device.h"

#include <algorithm>
#include <cstring>

namespace velk::test {

namespace {

sim::Command KindOf(usb::SubCommand sub) {
  switch (sub) {
    case usb::SubCommand::kHandshake:
      return sim::Command::kHandshake;
    case usb::SubCommand::kWrite:
      return sim::Command::kWrite;
    case usb::SubCommand::kRead:
      return sim::Command::kRead;
    case usb::SubCommand::kFinish:
      return sim::Command::kFinish;
    case usb::SubCommand::kSetFlag:
      return sim::Command::kSetFlag;
  }
  return sim::Command::kAny;
}

// Longer than any answer of the model.
constexpr std::size_t kAnswerRoom = usb::kTransferSize + 1024;

}  // namespace

// The model is held by reference and must outlive this object.
StrictUsbDevice::StrictUsbDevice(sim::DeviceModel& model, std::vector<WireFault> faults)
    : model_(model), faults_(std::move(faults)) {}

// Matches against the command last counted by Out, so occurrence 1 covers the phases of the first
// command of that kind. The first matching entry in faults_ wins.
const WireFault* StrictUsbDevice::FaultAt(sim::Phase phase, WireFault::Kind kind) const {
  const unsigned count = counts_[static_cast<int>(kind_)];
  for (const WireFault& f : faults_) {
    if (f.kind != kind || f.phase != phase) continue;
    if (f.command != sim::Command::kAny && f.command != kind_) continue;
    if (f.occurrence != 0 && f.occurrence != count) continue;
    return &f;
  }
  return nullptr;
}

// The stage returns to kCommand at once, but Out keeps waiting while the block sits in fifo_, so
// the host must read it before sending another command.
void StrictUsbDevice::OweFailedStatus() {
  std::uint8_t block[usb::kStatusBlockSize];
  usb::EncodeStatusBlock(block, 1);
  fifo_.push_back(Message{std::vector<std::uint8_t>(block, block + sizeof block), 0});
  stage_ = Stage::kCommand;
}

StrictUsbDevice::Result StrictUsbDevice::Out(const std::uint8_t* data, std::size_t size) {
  if (model_.gone()) return {Result::kGone};
  if (haltOut_) return {Result::kStall};
  // A silent device, and one that has something to hand out first, takes
  // nothing.
  if (model_.silent() || !fifo_.empty() || stage_ == Stage::kDataIn || stage_ == Stage::kStatus) {
    return {Result::kWait};
  }
  if (stage_ == Stage::kCommand) {
    usb::DecodedCommand command;
    if (!usb::DecodeCommandBlock(data, size, command)) {
      // Not a valid command block: both endpoints halt until a reset.
      haltIn_ = haltOut_ = waitsForReset_ = true;
      return {Result::kStall};
    }
    kind_ = KindOf(command.command);
    unsigned& count = counts_[static_cast<int>(kind_)];
    // Stops at the maximum, because wrapping around would let a fault meant for an early
    // occurrence match again.
    if (count < 0xFFFFFFFFu) ++count;
    switch (model_.Out(data, size)) {
      case sim::Outcome::kGone:
        return {Result::kGone};
      case sim::Outcome::kSilent:
        return {Result::kWait};
      case sim::Outcome::kStall:
        // A refused command block halts both directions and owes no status block, unlike a refused
        // data phase. ClearHalt has no effect until a reset has come first.
        haltIn_ = haltOut_ = waitsForReset_ = true;
        return {Result::kStall};
      case sim::Outcome::kOk:
        break;
    }
    current_ = command;
    dataOut_.clear();
    stage_ = usb::DataPhaseIn(command.command) ? Stage::kDataIn : Stage::kDataOut;
    return {Result::kDone, size};
  }
  // The data phase: whatever comes is data until the announced length is in.
  std::size_t take = std::min(size, current_.dataLength - dataOut_.size());
  bool stops = false;
  if (const WireFault* f = FaultAt(sim::Phase::kData, WireFault::Kind::kPartialOut);
      f != nullptr && dataOut_.empty() && take > f->amount) {
    take = f->amount;
    stops = true;
  }
  dataOut_.insert(dataOut_.end(), data, data + take);
  if (stops) return {Result::kWait, take};
  // The model gets the data phase in one call, however many transfers carried it.
  if (dataOut_.size() == current_.dataLength) {
    switch (model_.Out(dataOut_.data(), dataOut_.size())) {
      case sim::Outcome::kGone:
        return {Result::kGone, take};
      case sim::Outcome::kSilent:
        return {Result::kWait, take};
      case sim::Outcome::kStall:
        // Only bulk-out halts here, so the failed status block can be read from bulk-in straight
        // away.
        haltOut_ = true;
        OweFailedStatus();
        return {Result::kStall, take};
      case sim::Outcome::kOk:
        break;
    }
    stage_ = Stage::kStatus;
  }
  // Bytes beyond the announced length are not taken, and the transfer stays waiting with only take
  // bytes moved.
  if (take < size) return {Result::kWait, take};
  return {Result::kDone, take};
}

StrictUsbDevice::Result StrictUsbDevice::Produce() {
  const sim::Phase phase = stage_ == Stage::kDataIn ? sim::Phase::kData : sim::Phase::kStatus;
  Message answer;
  answer.bytes.resize(kAnswerRoom);
  std::size_t produced = 0;
  switch (model_.In(answer.bytes.data(), answer.bytes.size(), produced)) {
    case sim::Outcome::kGone:
      return {Result::kGone};
    case sim::Outcome::kSilent:
      return {Result::kWait};
    case sim::Outcome::kStall:
      haltIn_ = true;
      OweFailedStatus();
      return {Result::kStall};
    case sim::Outcome::kOk:
      break;
  }
  answer.bytes.resize(produced);
  if (const WireFault* f = FaultAt(phase, WireFault::Kind::kPad); f != nullptr) {
    answer.bytes.insert(answer.bytes.end(), f->amount, 0xEE);
  }
  // Measured after padding, and before the move empties answer. If a 65536-byte answer exactly
  // fills the host's buffer, the zero-length packet stays queued and the next bulk-in transfer
  // completes with 0 bytes.
  const bool wholePackets = answer.bytes.size() % kMaxPacket == 0;
  fifo_.push_back(std::move(answer));
  if (wholePackets && FaultAt(phase, WireFault::Kind::kZeroLengthPacket) != nullptr) {
    fifo_.push_back(Message{});
  }
  stage_ = stage_ == Stage::kDataIn ? Stage::kStatus : Stage::kCommand;
  return {Result::kDone};
}

StrictUsbDevice::Result StrictUsbDevice::In(std::uint8_t* data, std::size_t size, bool delayed) {
  if (model_.gone()) return {Result::kGone};
  if (haltIn_) return {Result::kStall};
  if (fifo_.empty()) {
    if (model_.silent() || (stage_ != Stage::kDataIn && stage_ != Stage::kStatus)) {
      return {Result::kWait};  // nothing to hand out: the host waits
    }
    const sim::Phase phase = stage_ == Stage::kDataIn ? sim::Phase::kData : sim::Phase::kStatus;
    // The model is not asked until the caller returns with delayed set, which skips this lookup;
    // otherwise the same fault would match again.
    if (!delayed) {
      if (const WireFault* f = FaultAt(phase, WireFault::Kind::kSlow); f != nullptr) {
        return {Result::kWait, 0, static_cast<unsigned>(f->amount)};
      }
    }
    const Result made = Produce();
    if (made.kind != Result::kDone) return made;
  }
  return Deliver(data, size);
}

void StrictUsbDevice::AnswerLate() {
  // The result is dropped, but a stall leaves haltIn_ set, so the next In reports it.
  if (fifo_.empty() && (stage_ == Stage::kDataIn || stage_ == Stage::kStatus)) Produce();
}

// Fills the host's buffer from the queued answers, packet by packet: a
// short packet (or a zero-length one) ends the transfer, a buffer that ends
// on a packet boundary ends it with the rest left queued, and one that ends
// inside a packet overflows.
StrictUsbDevice::Result StrictUsbDevice::Deliver(std::uint8_t* data, std::size_t size) {
  std::size_t got = 0;
  while (!fifo_.empty()) {
    Message& m = fifo_.front();
    const std::size_t rest = m.bytes.size() - m.sent;
    const std::size_t room = size - got;
    if (rest > room) {
      if (room > 0) std::memcpy(data + got, m.bytes.data() + m.sent, room);
      // Everything copied earlier in this transfer was whole packets, so room alone shows whether
      // the buffer ends on a boundary.
      if (room % kMaxPacket == 0) {
        m.sent += room;
        return {Result::kDone, size};
      }
      // The packet that did not fit is lost beyond the buffer's end.
      const std::size_t packetEnd = (m.sent + room) / kMaxPacket * kMaxPacket + kMaxPacket;
      // With nothing sent yet of a 1300-byte answer and room for 700, packetEnd is 1024: bytes 700
      // to 1023 are lost and the next transfer starts at 1024.
      m.sent = std::min(packetEnd, m.bytes.size());
      if (m.sent == m.bytes.size()) fifo_.pop_front();
      return {Result::kOverflow, size};
    }
    if (rest > 0) std::memcpy(data + got, m.bytes.data() + m.sent, rest);
    got += rest;
    // Taken before pop_front, which destroys the message m refers to.
    const bool endsShort = m.bytes.size() % kMaxPacket != 0 || m.bytes.empty();
    fifo_.pop_front();
    if (endsShort || got == size) return {Result::kDone, got};
  }
  // Whole packets that do not fill the buffer do not end a transfer: 512 bytes into a buffer of
  // 1024 leave the host waiting.
  return {Result::kWait, got};
}

void StrictUsbDevice::ClearHalt(unsigned endpoint) {
  // Requests that have no effect are counted too.
  ++clearHalts_;
  if (waitsForReset_) return;
  if ((endpoint & 0x80) != 0) {
    haltIn_ = false;
  } else {
    haltOut_ = false;
  }
}

void StrictUsbDevice::BulkOnlyReset() {
  ++bulkOnlyResets_;
  // Such a device has its status block in its endpoint as soon as the
  // data phase is over, and keeps it there.
  if (keepsAnswers_ && fifo_.empty() && stage_ == Stage::kStatus) Produce();
  // Must follow the Produce above, which needs the unfinished command and its stage. counts_ is
  // kept, so a fault tied to one occurrence does not return after recovery.
  model_.Reset();
  if (!keepsAnswers_) fifo_.clear();
  dataOut_.clear();
  stage_ = Stage::kCommand;
  waitsForReset_ = false;
}

void StrictUsbDevice::PortReset() {
  BulkOnlyReset();
  // Takes back the count made by the shared reset code, so that each kind of reset is counted
  // separately.
  --bulkOnlyResets_;
  ++portResets_;
  haltIn_ = haltOut_ = false;
}

}  // namespace velk::test
