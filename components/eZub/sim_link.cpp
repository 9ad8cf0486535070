// The link to a simulated device: a sequenced-packet Unix socket served by
// velk-devsim. A send is one message answered by an acknowledgement; a
// receive takes the next bulk-in message the device put on the wire. A
// device that does not answer within the transfer timeout gives
// ZUB_ERROR_TIMEOUT, a closed connection ZUB_ERROR_NO_DEVICE.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "components/eZub/link.h"
#include "device/transport_interface.h"
#include "wire/sim_link.h"

namespace ezub {

namespace {

// Bulk-in transfers a send may find left unread before its acknowledgement.
constexpr int kMaxUnread = 4;

// How long a receive looks for an answer before it sleeps in the kernel.
constexpr std::chrono::microseconds kLookBeforeSleep{30};

class SimLink final : public Link {
 public:
  SimLink(int fd, int timeoutMs) : fd_(fd), timeoutMs_(timeoutMs) {}

  ~SimLink() override { close(fd_); }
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
      if (answer[0] != VELK_SIM_ACK || got != VELK_SIM_HEADER_SIZE) return Fail(ZUB_ERROR_IO, EPROTO);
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
      while (recv(fd_, stale, sizeof stale, MSG_DONTWAIT | MSG_TRUNC) > 0) {
      }
      late_ = false;
    }
    iovec iov[2] = {{const_cast<std::uint8_t*>(header), VELK_SIM_HEADER_SIZE},
                    {const_cast<std::uint8_t*>(payload), n}};
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = n != 0 ? 2 : 1;
    for (;;) {
      const ssize_t sent = sendmsg(fd_, &msg, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return Fail(ZUB_ERROR_TIMEOUT, ETIMEDOUT);
        return errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN
                   ? Fail(ZUB_ERROR_NO_DEVICE, ENODEV)
                   : Fail(ZUB_ERROR_IO, errno);
      }
      if (static_cast<std::size_t>(sent) != VELK_SIM_HEADER_SIZE + n) return Fail(ZUB_ERROR_IO, EIO);
      return ZUB_OK;
    }
  }

  // Waits for one answer: its header into header, its payload (at most
  // capacity bytes) into payload; got is the whole message's size.
  std::int32_t Answer(std::uint8_t* header, std::uint8_t* payload, std::size_t capacity,
                      std::size_t& got) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        late_ = true;
        return Fail(ZUB_ERROR_TIMEOUT, ETIMEDOUT);
      }
      // A blocking receive waits up to the timeout set at open.
      iovec iov[2] = {{header, VELK_SIM_HEADER_SIZE}, {payload, capacity}};
      msghdr msg{};
      msg.msg_iov = iov;
      msg.msg_iovlen = capacity != 0 ? 2 : 1;
      // The simulator answers within microseconds while it is busy with a
      // command: look for the answer for a moment before going to sleep,
      // which would cost a wake-up several times as long.
      ssize_t n = -1;
      const auto lookUntil = Clock::now() + kLookBeforeSleep;
      do {
        n = recvmsg(fd_, &msg, MSG_DONTWAIT);
      } while (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Clock::now() < lookUntil);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = recvmsg(fd_, &msg, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        late_ = true;
        return Fail(ZUB_ERROR_TIMEOUT, ETIMEDOUT);
      }
      if (n == 0) return Fail(ZUB_ERROR_NO_DEVICE, ENODEV);
      if (n < 0) {
        return errno == ECONNRESET ? Fail(ZUB_ERROR_NO_DEVICE, ENODEV) : Fail(ZUB_ERROR_IO, errno);
      }
      if (static_cast<std::size_t>(n) < VELK_SIM_HEADER_SIZE) return Fail(ZUB_ERROR_IO, EPROTO);
      // Truncated bulk-in data is a length error, unless it is only being
      // skipped (no room given for it).
      if ((msg.msg_flags & MSG_TRUNC) != 0 && capacity != 0) return Fail(ZUB_ERROR_LENGTH, EMSGSIZE);
      got = static_cast<std::size_t>(n);
      return ZUB_OK;
    }
  }

  int fd_;
  int timeoutMs_;
  bool late_ = false;  // a transfer timed out; its answer may still come
};

}  // namespace

std::unique_ptr<Link> OpenSimLink(const char* socketPath, std::int32_t& result) {
  sockaddr_un addr{};
  const std::size_t length = std::strlen(socketPath);
  if (length == 0 || length >= sizeof addr.sun_path) {
    result = Fail(ZUB_ERROR_PATH, ENAMETOOLONG);
    return nullptr;
  }
  // Connecting does not wait: a simulator that no longer accepts leaves its
  // backlog full, and a blocking connect would then wait for ever.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    result = Fail(ZUB_ERROR_IO, errno);
    return nullptr;
  }
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath, length + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int saved = errno;
    close(fd);
    if (saved == EACCES || saved == EPERM) {
      result = Fail(ZUB_ERROR_ACCESS, saved);
    } else if (saved == EAGAIN) {
      result = Fail(ZUB_ERROR_BUSY, saved);
    } else {
      result = Fail(ZUB_ERROR_NOT_FOUND, saved);
    }
    return nullptr;
  }
  // Only a simulator run by this user (or by root) may pose as a device.
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      (peer.uid != geteuid() && peer.uid != 0)) {
    close(fd);
    result = Fail(ZUB_ERROR_ACCESS, EACCES);
    return nullptr;
  }
  // From here on calls wait, but never longer than the transfer timeout:
  // a device that stops reading fills its queue and would block a send.
  const int timeoutMs = TransferTimeoutMs();
  const timeval wait{static_cast<time_t>(timeoutMs / 1000),
                     static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
    const int saved = errno;
    close(fd);
    result = Fail(ZUB_ERROR_IO, saved);
    return nullptr;
  }
  result = ZUB_OK;
  return std::make_unique<SimLink>(fd, timeoutMs);
}

}  // namespace ezub
