// The transport's link to a simulated device served by velk-devsim, over
// the messages of wire/sim_messages.h: the device's sequenced-packet Unix
// socket, or the loopback port its entry in the simulator folder names
// (wire/sim_entry.h). A send is one message answered by an acknowledgement;
// a receive takes the next bulk-in message the device put on the wire. A
// device that does not answer within the transfer timeout gives
// ZUB_ERROR_TIMEOUT, a closed connection ZUB_ERROR_NO_DEVICE.
#include <algorithm>
#include <cerrno>
#include <chrono>

#include "components/eZub/link.h"
#include "device/transport_interface.h"
#include "platform/local_connection.h"
#include "wire/sim_channel.h"
#include "wire/sim_entry.h"
#include "wire/sim_messages.h"

namespace ezub {

namespace wire = velk::wire;

namespace {

// Bulk-in transfers a send may find left unread before its acknowledgement.
constexpr int kMaxUnread = 4;

// How long a receive looks for an answer before it sleeps in the kernel.
constexpr std::chrono::microseconds kLookBeforeSleep{30};

class SimLink final : public Link {
 public:
  SimLink(std::unique_ptr<plat::Connection> connection, int timeoutMs)
      : connection_(std::move(connection)), timeoutMs_(timeoutMs) {}

  SimLink(const SimLink&) = delete;
  SimLink& operator=(const SimLink&) = delete;

  std::int32_t Send(const std::uint8_t* source, std::uint32_t length,
                    std::uint32_t& transferred) override {
    while (transferred < length) {
      const std::uint32_t piece = std::min(length - transferred, VELK_SIM_MAX_PAYLOAD);
      std::uint8_t header[VELK_SIM_HEADER_SIZE];
      VelkSimPutHeader(header, VELK_SIM_OUT, 0, piece);
      std::int32_t r = Request(header, source + transferred, piece);
      if (r != 0) return r;
      std::uint8_t answer[VELK_SIM_HEADER_SIZE];
      std::size_t got = 0;
      // Bulk-in data the host never took (a status block left unread) is
      // dropped: the device has moved on to the new transfer too. A command
      // leaves at most its data and status phase behind; a device that
      // keeps sending more is out of its mind.
      int skipped = 0;
      do {
        if (skipped++ > kMaxUnread) return Fail(ZUB_ERROR_IO, EPROTO);
        r = Answer(answer, nullptr, 0, got);
        if (r != 0) return r;
      } while (answer[0] == VELK_SIM_DATA);
      if (answer[0] != VELK_SIM_ACK || got != VELK_SIM_HEADER_SIZE)
        return Fail(ZUB_ERROR_IO, EPROTO);
      if (answer[1] == VELK_SIM_RESULT_STALL) return Fail(ZUB_ERROR_STALL, EPIPE);
      if (answer[1] != VELK_SIM_RESULT_OK) return Fail(ZUB_ERROR_IO, EIO);
      const std::uint32_t accepted = VelkSimHeaderLength(answer);
      if (accepted != piece) {
        transferred += std::min(accepted, piece);
        return Fail(ZUB_ERROR_LENGTH, EMSGSIZE);
      }
      transferred += piece;
    }
    return ZUB_OK;
  }

  std::int32_t Recv(std::uint8_t* destination, std::uint32_t length,
                    std::uint32_t& transferred) override {
    while (transferred < length) {
      const std::uint32_t piece = std::min(length - transferred, VELK_SIM_MAX_PAYLOAD);
      // The device sends its bulk-in data unasked; take the next transfer.
      std::uint8_t answer[VELK_SIM_HEADER_SIZE];
      std::size_t got = 0;
      const std::int32_t r = Answer(answer, destination + transferred, piece, got);
      if (r != 0) return r;
      if (answer[0] != VELK_SIM_DATA) return Fail(ZUB_ERROR_IO, EPROTO);
      if (answer[1] == VELK_SIM_RESULT_STALL) return Fail(ZUB_ERROR_STALL, EPIPE);
      if (answer[1] != VELK_SIM_RESULT_OK) return Fail(ZUB_ERROR_IO, EIO);
      // The header's length and the message's size must agree, and a device
      // may not hand back more or fewer bytes than were asked for.
      const std::uint32_t stated = VelkSimHeaderLength(answer);
      const std::size_t payload = got - VELK_SIM_HEADER_SIZE;
      if (stated != payload || payload > piece) return Fail(ZUB_ERROR_LENGTH, EMSGSIZE);
      transferred += static_cast<std::uint32_t>(payload);
      if (payload != piece) return Fail(ZUB_ERROR_LENGTH, EMSGSIZE);
    }
    return ZUB_OK;
  }

 private:
  std::int32_t Request(const std::uint8_t* header, const std::uint8_t* payload, std::size_t n) {
    // An answer that came in after its transfer had timed out belongs to
    // nobody; drop it before asking again.
    if (late_) {
      std::uint8_t stale[VELK_SIM_HEADER_SIZE];
      const plat::InPiece piece{stale, sizeof stale};
      std::size_t size = 0;
      bool truncated = false;
      while (connection_->Receive(&piece, 1, false, size, truncated) == plat::IoStatus::kOk) {
      }
      late_ = false;
    }
    const wire::SimMessage message{header, payload, n};
    switch (wire::SendSimMessages(*connection_, &message, 1)) {
      case plat::IoStatus::kOk:
        return ZUB_OK;
      case plat::IoStatus::kNothing:
        return Fail(ZUB_ERROR_TIMEOUT, ETIMEDOUT);
      case plat::IoStatus::kClosed:
        return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
      case plat::IoStatus::kFailed:
        break;
    }
    return Fail(ZUB_ERROR_IO, errno);
  }

  // Waits for one answer: its header into header, its payload (at most
  // capacity bytes) into payload; got is the count received.
  std::int32_t Answer(std::uint8_t* header, std::uint8_t* payload, std::size_t capacity,
                      std::size_t& got) {
    using Clock = std::chrono::steady_clock;
    bool truncated = false;
    // The simulator answers within microseconds while it is busy with a
    // command: look for the answer for a moment before going to sleep,
    // which would cost a wake-up several times as long. A waiting receive
    // waits up to the timeout set at open, and so does the rest of a
    // message that has begun on a stream.
    plat::IoStatus status = plat::IoStatus::kNothing;
    const auto lookUntil = Clock::now() + kLookBeforeSleep;
    do {
      status = wire::ReceiveSimMessage(*connection_, header, payload, capacity, false, timeoutMs_,
                                       got, truncated);
    } while (status == plat::IoStatus::kNothing && Clock::now() < lookUntil);
    if (status == plat::IoStatus::kNothing) {
      status = wire::ReceiveSimMessage(*connection_, header, payload, capacity, true, timeoutMs_,
                                       got, truncated);
    }
    switch (status) {
      case plat::IoStatus::kOk:
        break;
      case plat::IoStatus::kNothing:
        late_ = true;
        return Fail(ZUB_ERROR_TIMEOUT, ETIMEDOUT);
      case plat::IoStatus::kClosed:
        return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
      case plat::IoStatus::kFailed:
        return Fail(ZUB_ERROR_IO, errno);
    }
    if (got < VELK_SIM_HEADER_SIZE) return Fail(ZUB_ERROR_IO, EPROTO);
    // Truncated bulk-in data is a length error, unless it is only being
    // skipped (no room given for it).
    if (truncated && capacity != 0) return Fail(ZUB_ERROR_LENGTH, EMSGSIZE);
    return ZUB_OK;
  }

  std::unique_ptr<plat::Connection> connection_;
  int timeoutMs_;
  bool late_ = false;  // a transfer timed out; its answer may still come
};

}  // namespace

std::unique_ptr<Link> OpenSimLink(const char* socketPath, std::int32_t& result) {
  const int timeoutMs = TransferTimeoutMs();
  const std::string path = socketPath;
  std::uint16_t port = 0;
  std::string secret;
  plat::ConnectRefusal refusal = plat::ConnectRefusal::kNone;
  std::unique_ptr<plat::Connection> connection;
  // A device entry that is a file names a loopback port and its secret; any
  // other is the device's own socket, which only a simulator run by this
  // user (or by root) may serve.
  const bool loopback = wire::ReadLoopbackEntry(path, port, secret);
  if (loopback) {
    connection = plat::ConnectToLoopback(port, timeoutMs, refusal);
  } else {
    connection = plat::ConnectToPath(path, refusal);
  }
  if (!connection) {
    const int error = errno;
    switch (refusal) {
      case plat::ConnectRefusal::kPath:
        result = Fail(ZUB_ERROR_PATH, ENAMETOOLONG);
        break;
      case plat::ConnectRefusal::kDenied:
        result = Fail(ZUB_ERROR_ACCESS, error);
        break;
      case plat::ConnectRefusal::kBusy:
        result = Fail(ZUB_ERROR_BUSY, error);
        break;
      case plat::ConnectRefusal::kMissing:
        result = Fail(ZUB_ERROR_NOT_FOUND, error);
        break;
      case plat::ConnectRefusal::kNone:
      case plat::ConnectRefusal::kFailed:
        result = Fail(ZUB_ERROR_IO, error);
        break;
    }
    return nullptr;
  }
  // From here on calls wait, but never longer than the transfer timeout:
  // a device that stops reading fills its queue and would block a send.
  if (!connection->SetWaitLimit(timeoutMs)) {
    result = Fail(ZUB_ERROR_IO, errno);
    return nullptr;
  }
  // A loopback port takes anybody's connection; the secret from the folder
  // shows the simulator that this one is its user's.
  if (loopback && wire::SendSecret(*connection, secret) != plat::IoStatus::kOk) {
    result = Fail(ZUB_ERROR_NOT_FOUND, errno);
    return nullptr;
  }
  result = ZUB_OK;
  return std::make_unique<SimLink>(std::move(connection), timeoutMs);
}

}  // namespace ezub
