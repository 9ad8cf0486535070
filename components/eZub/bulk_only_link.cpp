#include "components/eZub/bulk_only_link.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "device/transport_interface.h"
#include "wire/usb_protocol.h"

namespace ezub {

std::int32_t FromPipeResult(PipeResult result) {
  switch (result) {
    case PipeResult::kOk:
      return ZUB_OK;
    case PipeResult::kTimeout:
      return Fail(ZUB_ERROR_TIMEOUT, ETIMEDOUT);
    case PipeResult::kNoDevice:
      return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
    case PipeResult::kNotFound:
      return Fail(ZUB_ERROR_NOT_FOUND, ENOENT);
    case PipeResult::kAccess:
      return Fail(ZUB_ERROR_ACCESS, EACCES);
    case PipeResult::kBusy:
      return Fail(ZUB_ERROR_BUSY, EBUSY);
    case PipeResult::kStall:
      return Fail(ZUB_ERROR_STALL, EPIPE);
    case PipeResult::kOverflow:
      return Fail(ZUB_ERROR_LENGTH, EMSGSIZE);
    case PipeResult::kInvalid:
      return Fail(ZUB_ERROR_INVALID, EINVAL);
    case PipeResult::kUnsupported:
    case PipeResult::kIo:
      break;
  }
  return Fail(ZUB_ERROR_IO, EIO);
}

namespace {

// Where the link stands in the exchange of the command under way, as the
// bytes that went through show it.
enum class Step { kCommand, kDataOut, kDataIn, kStatus };

class BulkOnlyLink final : public Link {
 public:
  BulkOnlyLink(std::unique_ptr<UsbPipes> pipes, CommandTimeouts timeouts)
      : pipes_(std::move(pipes)), timeouts_(timeouts), timeoutMs_(timeouts.handshakeMs) {}

  std::int32_t Send(const std::uint8_t* source, std::uint32_t length,
                    std::uint32_t& transferred) override {
    transferred = 0;
    velk::usb::DecodedCommand command;
    const bool commandBlock = velk::usb::DecodeCommandBlock(source, length, command);
    if (commandBlock) {
      // A command that did not run to its status block (the caller gave up
      // on it) leaves the device owing the rest of it.
      if (step_ != Step::kCommand) outOfStep_ = true;
      timeoutMs_ = timeouts_.For(command.command);
    }
    if (outOfStep_) {
      const std::int32_t r = Recover();
      if (r != ZUB_OK) return r;
    }
    const std::int32_t r = Write(source, length, transferred);
    if (r != ZUB_OK) return r;
    if (commandBlock) {
      if (command.dataLength == 0) {
        step_ = Step::kStatus;
      } else {
        step_ = velk::usb::DataPhaseIn(command.command) ? Step::kDataIn : Step::kDataOut;
      }
    } else if (step_ == Step::kDataOut) {
      step_ = Step::kStatus;
    }
    return ZUB_OK;
  }

  std::int32_t Recv(std::uint8_t* destination, std::uint32_t length,
                    std::uint32_t& transferred) override {
    transferred = 0;
    if (outOfStep_) {
      const std::int32_t r = Recover();
      if (r != ZUB_OK) return r;
    }
    const std::int32_t r = Read(destination, length, transferred);
    if (r != ZUB_OK) return r;
    if (step_ == Step::kDataIn) {
      step_ = Step::kStatus;
    } else if (step_ == Step::kStatus) {
      step_ = Step::kCommand;
    }
    return ZUB_OK;
  }

 private:
  std::int32_t Write(const std::uint8_t* source, std::uint32_t length, std::uint32_t& transferred) {
    if (length > static_cast<std::uint32_t>(INT_MAX)) return Fail(ZUB_ERROR_INVALID, EINVAL);
    const PipeResult r = pipes_->Bulk(PipeDirection::kOut, const_cast<std::uint8_t*>(source),
                                      length, transferred, timeoutMs_);
    if (r != PipeResult::kOk) return AfterFailure(FromPipeResult(r));
    if (transferred != length) return AfterFailure(Fail(ZUB_ERROR_LENGTH, EMSGSIZE));
    return ZUB_OK;
  }

  // A device-to-host transfer of length bytes, read into a buffer of whole
  // packets: a device that pads its answer within its last packet loses
  // nothing and overflows nothing, and the padding is dropped. A status
  // block may come after one zero-length packet (the end of a data phase
  // of whole packets).
  std::int32_t Read(std::uint8_t* destination, std::uint32_t length, std::uint32_t& transferred) {
    if (length > static_cast<std::uint32_t>(INT_MAX) - 4096) return Fail(ZUB_ERROR_INVALID, EINVAL);
    const std::uint32_t packet = pipes_->InPacketSize();
    const std::uint32_t rounded = (length + packet - 1) / packet * packet;
    std::uint8_t* target = destination;
    if (rounded != length) {
      buffer_.resize(rounded);
      target = buffer_.data();
    }
    std::uint32_t got = 0;
    PipeResult r = pipes_->Bulk(PipeDirection::kIn, target, rounded, got, timeoutMs_);
    if (r == PipeResult::kOk && got == 0 && length != 0 && step_ == Step::kStatus) {
      r = pipes_->Bulk(PipeDirection::kIn, target, rounded, got, timeoutMs_);
    }
    transferred = got < length ? got : length;
    if (target != destination) std::memcpy(destination, target, transferred);
    if (r != PipeResult::kOk) return AfterFailure(FromPipeResult(r));
    if (got < length) return AfterFailure(Fail(ZUB_ERROR_LENGTH, EMSGSIZE));
    // A status block that filled all of its packets may have more behind
    // it: the next command starts from a reset.
    if (got == rounded && rounded != length && step_ == Step::kStatus) outOfStep_ = true;
    return ZUB_OK;
  }

  // Any failure but a device that is gone brings the link back in step at
  // once, so that the next command meets a device waiting for a command
  // block. Returns failed, or ZUB_ERROR_NO_DEVICE when the device turned
  // out to be gone.
  std::int32_t AfterFailure(std::int32_t failed) {
    if (failed == ZUB_ERROR_NO_DEVICE) return failed;
    outOfStep_ = true;
    const int saved = errno;
    const std::int32_t recovered = Recover();
    if (recovered == ZUB_ERROR_NO_DEVICE) return recovered;
    errno = saved;
    return failed;
  }

  // Brings host and device back to the start of a command, the way bulk-only
  // transport recovers from a phase error: the class's reset request, then
  // a clear-halt on both pipes (which also resets their data toggles). A
  // device that refuses the reset request gets a port reset. Returns 0,
  // ZUB_ERROR_NO_DEVICE when the device left (or came back as another
  // device), or ZUB_ERROR_IO when it stays out of step (tried again before
  // the next transfer).
  std::int32_t Recover() {
    const PipeResult reset = pipes_->BulkOnlyReset(kRecoveryTimeoutMs);
    if (reset == PipeResult::kNoDevice) return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
    if (reset != PipeResult::kOk) {
      const PipeResult port = pipes_->ResetPort();
      if (port == PipeResult::kNoDevice || port == PipeResult::kNotFound) {
        return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
      }
      if (port != PipeResult::kOk) return Fail(ZUB_ERROR_IO, EIO);
    } else {
      for (PipeDirection direction : {PipeDirection::kIn, PipeDirection::kOut}) {
        const PipeResult r = pipes_->ClearHalt(direction);
        if (r == PipeResult::kNoDevice) return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
        if (r != PipeResult::kOk) return Fail(ZUB_ERROR_IO, EIO);
      }
      if (Drain() == PipeResult::kNoDevice) return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
    }
    outOfStep_ = false;
    step_ = Step::kCommand;
    return ZUB_OK;
  }

  // Takes what the device still holds for the host after the reset: it
  // belongs to the command the reset ended. A device that empties its
  // endpoint at the reset, as the class asks, has nothing (the wait is
  // kDrainTimeoutMs); one that does not would hand its old status block to
  // the next command as that command's answer. Draining is safe where a
  // retry is not: nothing is outstanding, whereas a command sent again
  // could write, set the flag or finish twice. Returns the result of the
  // read that ended the drain (kTimeout when the pipe was empty).
  PipeResult Drain() {
    buffer_.resize(velk::usb::kTransferSize + pipes_->InPacketSize());
    PipeResult r = PipeResult::kOk;
    for (int i = 0; i < kDrainTransfers && r == PipeResult::kOk; ++i) {
      std::uint32_t got = 0;
      r = pipes_->Bulk(PipeDirection::kIn, buffer_.data(),
                       static_cast<std::uint32_t>(buffer_.size()), got, kDrainTimeoutMs);
    }
    return r;
  }

  std::unique_ptr<UsbPipes> pipes_;
  CommandTimeouts timeouts_;
  int timeoutMs_;
  Step step_ = Step::kCommand;
  bool outOfStep_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<Link> MakeBulkOnlyLink(std::unique_ptr<UsbPipes> pipes, CommandTimeouts timeouts) {
  return std::make_unique<BulkOnlyLink>(std::move(pipes), timeouts);
}

}  // namespace ezub
