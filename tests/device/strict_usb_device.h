// A burn-mode device at the level of its bulk endpoints, as strict as
// hardware: the device model answers the commands, and this layer adds what
// the wire does to them. A refused phase halts its endpoint until the host
// clears it, and the status block owed after it stays owed; a device with
// an answer or a status block to hand out takes nothing on its bulk-out
// endpoint (the host's transfer waits); a data phase takes bytes until it
// has all of them, whatever they are; bulk-in answers go out in packets of
// kMaxPacket bytes, and a host buffer that ends inside a packet overflows
// and loses the rest of it. Only the bulk-only reset request (or a port
// reset) brings the device back to waiting for a command block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/device_model.h"

namespace velk::test {

// What a device does on the wire besides its answers.
struct WireFault {
  enum class Kind {
    kSlow,              // the bulk-in answer of the phase comes amount ms late
    kPartialOut,        // the data phase takes amount bytes, then no more
    kPad,               // the bulk-in answer of the phase is amount bytes longer
    kZeroLengthPacket,  // a zero-length packet follows an answer of whole packets
  };
  Kind kind = Kind::kSlow;
  sim::Command command = sim::Command::kAny;
  sim::Phase phase = sim::Phase::kData;
  unsigned occurrence = 0;  // only the n-th command of its kind (1-based); 0 = every one
  std::size_t amount = 0;
};

class StrictUsbDevice {
 public:
  static constexpr std::size_t kMaxPacket = 512;
  static constexpr unsigned char kEndpointIn = 0x81;
  static constexpr unsigned char kEndpointOut = 0x02;

  StrictUsbDevice(sim::DeviceModel& model, std::vector<WireFault> faults);

  // What became of one transfer the host submitted.
  struct Result {
    enum Kind { kDone, kWait, kStall, kOverflow, kGone } kind = kDone;
    std::size_t actual = 0;  // bytes moved (also for a transfer left waiting)
    unsigned delayMs = 0;    // kWait: come back after this long (0: never by itself)
  };

  Result Out(const std::uint8_t* data, std::size_t size);
  // delayed: the host's transfer has waited out a slow answer.
  Result In(std::uint8_t* data, std::size_t size, bool delayed = false);
  // The host gave up on a bulk-in transfer that waited for a slow answer:
  // the answer still comes, and waits for the next bulk-in transfer.
  void AnswerLate();

  // The control requests of recovery. ClearHalt ends a halt unless the
  // device waits for a reset; BulkOnlyReset drops whatever command was
  // under way (halts stay); PortReset does both.
  void ClearHalt(unsigned endpoint);
  void BulkOnlyReset();
  void PortReset();

  // From now on the bulk-only reset leaves the answers queued for the host
  // where they are, as a device that does not empty its endpoint on it.
  void KeepAnswersOnReset() { keepsAnswers_ = true; }

  bool gone() const { return model_.gone(); }
  bool silent() const { return model_.silent(); }
  int clearHalts() const { return clearHalts_; }
  int bulkOnlyResets() const { return bulkOnlyResets_; }
  int portResets() const { return portResets_; }

 private:
  enum class Stage { kCommand, kDataOut, kDataIn, kStatus };
  struct Message {
    std::vector<std::uint8_t> bytes;
    std::size_t sent = 0;
  };

  const WireFault* FaultAt(sim::Phase phase, WireFault::Kind kind) const;
  // Asks the model for the answer of the current phase and queues it.
  Result Produce();
  // The failed status block a device owes after refusing a phase.
  void OweFailedStatus();
  Result Deliver(std::uint8_t* data, std::size_t size);

  sim::DeviceModel& model_;
  std::vector<WireFault> faults_;
  Stage stage_ = Stage::kCommand;
  usb::DecodedCommand current_{};
  sim::Command kind_ = sim::Command::kHandshake;
  unsigned counts_[5] = {};
  std::vector<std::uint8_t> dataOut_;
  std::deque<Message> fifo_;  // bulk-in answers ready for the host
  bool haltIn_ = false;
  bool haltOut_ = false;
  bool waitsForReset_ = false;
  bool keepsAnswers_ = false;
  int clearHalts_ = 0;
  int bulkOnlyResets_ = 0;
  int portResets_ = 0;
};

}  // namespace velk::test
