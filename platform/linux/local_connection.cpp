/*
 * Carries bytes between programs on one machine, over Unix packet sockets or loopback TCP streams.
 * Accept and the two connect functions pass a finished descriptor to MakeConnection, and from then
 * on the Connection owns and closes it. The packets flag given there decides how Send hands its
 * pieces to the kernel and whether Receive can report truncation. Descriptors start out
 * non-blocking; SetWaitLimit turns one into a blocking socket with a time limit, and both Send and
 * Receive go by the limit it stores.
 */
#include "platform/local_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/socket_wait.h"

namespace plat {

namespace {

// Messages and pieces one Send takes: a server's answer to one transfer is
// at most three messages of two pieces.
constexpr std::size_t kMaxMessages = 8;
// Counted over all messages of one Send together; Receive holds its own pieces to the same bound.
constexpr std::size_t kMaxPieces = 16;

// Connections a listener lets wait to be taken: room for a station's look
// at a new device and a few others' while the server is busy with a burn.
constexpr int kListenBacklog = 16;

int Fd(IoHandle handle) { return static_cast<int>(handle); }

// Fills addr with path; false when it does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  // The terminator has to fit too: with the 108 bytes sun_path has on Linux, a path of 107 bytes
  // passes and one of 108 does not.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port and address go in network byte order. Port 0, as OnLoopback passes it, lets bind choose a
  // free one.
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A request and answer each go out at once rather than waiting to be
// joined with more bytes.
void SendAtOnce(int fd) {
  // A refusal is ignored, since the option changes only when bytes leave and not which ones
  // arrive.
  const int on = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

IoStatus StatusOfError(int error) {
  // A blocking call whose SO_RCVTIMEO or SO_SNDTIMEO has run out ends in EAGAIN as well, so a
  // passed wait limit also reads as kNothing.
  if (error == EAGAIN || error == EWOULDBLOCK) return IoStatus::kNothing;
  if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) return IoStatus::kClosed;
  return IoStatus::kFailed;
}

// Waits up to timeoutMs for fd to take more; false when it did not.
bool WaitWritable(int fd, int timeoutMs) {
  pollfd p{fd, POLLOUT, 0};
  int r;
  while ((r = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  // An error or hang-up counts as writable too; the send or the SO_ERROR query that follows brings
  // out the cause.
  return r > 0;
}

// Connects fd to addr, waiting at most timeoutMs; the connect's errno
// value, 0 on success.
int ConnectWithin(int fd, const sockaddr* addr, socklen_t size, int timeoutMs) {
  if (connect(fd, addr, size) == 0) return 0;
  // EINPROGRESS is the normal answer of a non-blocking TCP connect. The socket turns writable when
  // the attempt ends, whether it worked or not, and SO_ERROR then holds the outcome.
  if (errno != EINPROGRESS) return errno;
  if (!WaitWritable(fd, timeoutMs)) return ETIMEDOUT;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

ConnectRefusal RefusalOf(int error) {
  if (error == EACCES || error == EPERM) return ConnectRefusal::kDenied;
  // A non-blocking connect to a Unix socket gives EAGAIN when the listener's queue is full. A
  // refused port, an absent path and a timeout all fall through to kMissing.
  if (error == EAGAIN) return ConnectRefusal::kBusy;
  return ConnectRefusal::kMissing;
}

}  // namespace

// The constructor is private and std::make_unique could not reach it, so this friend calls new
// itself.
std::unique_ptr<Connection> MakeConnection(IoHandle handle, bool packets) {
  return std::unique_ptr<Connection>(new Connection(handle, packets));
}

Connection::~Connection() { close(Fd(handle_)); }

IoStatus Connection::Send(const OutPiece* pieces, const std::size_t* counts, std::size_t messages) {
  std::size_t total = 0;
  // The pieces are added up before anything is sent, so a call that is too large fails whole and
  // the fixed arrays below are not overrun.
  for (std::size_t i = 0; i < messages; ++i) total += counts[i];
  if (messages > kMaxMessages || total > kMaxPieces) {
    errno = EINVAL;
    return IoStatus::kFailed;
  }
  iovec iov[kMaxPieces];
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < total; ++i) {
    iov[i] = {const_cast<void*>(pieces[i].data), pieces[i].size};
    bytes += pieces[i].size;
  }
  const int fd = Fd(handle_);
  if (packets_) {
    mmsghdr msgs[kMaxMessages] = {};
    // at is the index of a message's first piece: counts of 2, 1 and 2 give 0, 2 and 3. It has to
    // grow before i does, because it adds the count of the message just laid out.
    for (std::size_t i = 0, at = 0; i < messages; at += counts[i], ++i) {
      msgs[i].msg_hdr.msg_iov = iov + at;
      msgs[i].msg_hdr.msg_iovlen = counts[i];
    }
    if (messages == 1) {
      for (;;) {
        const ssize_t sent = sendmsg(fd, &msgs[0].msg_hdr, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return StatusOfError(errno);
        // A packet leaves whole or not at all, so any other count is an error and there is no rest
        // to send.
        if (static_cast<std::size_t>(sent) != bytes) {
          errno = EIO;
          return IoStatus::kFailed;
        }
        return IoStatus::kOk;
      }
    }
    std::size_t sent = 0;
    while (sent < messages) {
      // The kernel may take fewer messages than offered, and the loop goes on with the first one
      // left: after 2 of 3, the next call offers one. If that call fails, the first two stay sent.
      const int n = sendmmsg(fd, msgs + sent, static_cast<unsigned>(messages - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return StatusOfError(errno);
      if (n == 0) return IoStatus::kFailed;
      sent += static_cast<std::size_t>(n);
    }
    return IoStatus::kOk;
  }
  // A stream takes what it has room for; the rest follows once it has
  // more, so that a message is never cut short by a full buffer.
  iovec* next = iov;
  std::size_t left = total;
  while (left != 0) {
    msghdr msg{};
    msg.msg_iov = next;
    msg.msg_iovlen = left;
    const ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (waitLimitMs_ > 0 && WaitWritable(fd, waitLimitMs_)) continue;
      return IoStatus::kNothing;
    }
    if (sent < 0) return StatusOfError(errno);
    auto done = static_cast<std::size_t>(sent);
    // Drops the pieces that left whole and trims the one that was cut. With pieces of 4 and 10
    // bytes and 6 sent, the first goes, done falls to 2, and the second continues at its byte 2
    // with 8 left. Empty pieces are passed over here too, so they cannot keep the outer loop
    // running.
    while (left != 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left != 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return IoStatus::kOk;
}

IoStatus Connection::Receive(const InPiece* pieces, std::size_t count, bool wait, std::size_t& size,
                             bool& truncated) {
  if (count > kMaxPieces) {
    errno = EINVAL;
    return IoStatus::kFailed;
  }
  iovec iov[kMaxPieces];
  for (std::size_t i = 0; i < count; ++i) iov[i] = {pieces[i].data, pieces[i].size};
  const int fd = Fd(handle_);
  // Once SetWaitLimit has made the descriptor blocking, only MSG_DONTWAIT keeps a receive from
  // waiting. A receive asked to wait with no limit set gets that flag as well and returns at once.
  const bool waits = wait && waitLimitMs_ > 0;
  for (;;) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = count;
    const ssize_t n = recvmsg(fd, &msg, waits ? 0 : MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ECONNRESET ? IoStatus::kClosed : StatusOfError(errno);
    // Zero marks the end of the connection. An empty packet would read the same, so a message
    // needs at least one byte.
    if (n == 0) return IoStatus::kClosed;
    size = static_cast<std::size_t>(n);
    // What does not fit on a stream stays queued for the next receive; only a packet can lose its
    // tail.
    truncated = packets_ && (msg.msg_flags & MSG_TRUNC) != 0;
    return IoStatus::kOk;
  }
}

int Connection::WaitReadable(int timeoutMs) const {
  return velk::plat::WaitReadable(Fd(handle_), timeoutMs);
}

bool Connection::SetWaitLimit(int timeoutMs) {
  // The waits are the system's own (blocking calls with a time limit), so
  // a waiting receive costs one call.
  const int fd = Fd(handle_);
  // The limit is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us.
  const timeval wait{static_cast<time_t>(timeoutMs / 1000),
                     static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
    return false;
  }
  // Stored last, once each step has worked: Receive leaves out MSG_DONTWAIT on the strength of it
  // and then relies on the socket's time limit.
  waitLimitMs_ = timeoutMs;
  return true;
}

bool Connection::HungUp() const {
  pollfd p{Fd(handle_), POLLIN | POLLRDHUP, 0};
  // Unread data alone sets POLLIN, which does not count as hung up. POLLRDHUP also shows an other
  // end that has only shut down its sending side.
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0;
}

Listener::~Listener() { close(Fd(handle_)); }

bool HasLocalPacketSockets() { return true; }

std::unique_ptr<Listener> Listener::AtPath(const std::string& readyPath, const std::string& path,
                                           std::string& problem) {
  sockaddr_un addr{};
  // Both names are measured, because clients must later fit path into the same kind of address.
  if (!SocketAddress(readyPath, addr) || path.size() >= sizeof addr.sun_path) {
    problem = "socket path too long: " + path;
    errno = ENAMETOOLONG;
    return nullptr;
  }
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // A socket file left at readyPath would make bind fail with EADDRINUSE; an absent one does not
  // matter.
  unlink(readyPath.c_str());
  // bind creates the file with a mode shaped by the umask, so chmod narrows it to the owner before
  // listen lets anyone connect and before rename shows it at path.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(readyPath.c_str(), 0600) != 0 || listen(fd, kListenBacklog) != 0 ||
      rename(readyPath.c_str(), path.c_str()) != 0) {
    // The cleanup calls may overwrite errno, so the cause is kept first and put back for the
    // caller.
    const int error = errno;
    problem = "cannot listen on " + path + ": " + std::strerror(error);
    close(fd);
    unlink(readyPath.c_str());
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<Listener>(new Listener(fd, true, 0));
}

std::unique_ptr<Listener> Listener::OnLoopback(std::string& problem) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  sockaddr_in addr = LoopbackAddress(0);
  socklen_t size = sizeof addr;
  // getsockname has to follow bind: it replaces the 0 in addr with the port the system chose,
  // which port() later returns.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fd, kListenBacklog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    const int error = errno;
    problem = std::string("cannot listen on the loopback interface: ") + std::strerror(error);
    close(fd);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<Listener>(new Listener(fd, false, ntohs(addr.sin_port)));
}

std::unique_ptr<Connection> Listener::Accept() {
  // An accepted socket does not take these flags over from the listener on Linux, so accept4 sets
  // them anew. Any failure, not just an empty queue, gives null.
  const int fd = accept4(Fd(handle_), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return nullptr;
  if (!packets_) SendAtOnce(fd);
  return MakeConnection(fd, packets_);
}

std::unique_ptr<Connection> ConnectToPath(const std::string& path, ConnectRefusal& refusal) {
  sockaddr_un addr{};
  if (!SocketAddress(path, addr)) {
    refusal = ConnectRefusal::kPath;
    errno = ENAMETOOLONG;
    return nullptr;
  }
  // Connecting does not wait: a server that no longer accepts leaves its
  // queue full, and a waiting connect would then wait for ever.
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    refusal = ConnectRefusal::kFailed;
    return nullptr;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int error = errno;
    close(fd);
    refusal = RefusalOf(error);
    errno = error;
    return nullptr;
  }
  // Only a program run by this user (or by root) may stand at the other end.
  ucred peer{};
  socklen_t size = sizeof peer;
  // The kernel supplies these credentials, recorded when the server called listen, so they are not
  // the server's own claim. A query that fails is refused like a foreign user.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
      (peer.uid != geteuid() && peer.uid != 0)) {
    close(fd);
    refusal = ConnectRefusal::kDenied;
    errno = EACCES;
    return nullptr;
  }
  refusal = ConnectRefusal::kNone;
  return MakeConnection(fd, true);
}

std::unique_ptr<Connection> ConnectToLoopback(std::uint16_t port, int timeoutMs,
                                              ConnectRefusal& refusal) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    refusal = ConnectRefusal::kFailed;
    return nullptr;
  }
  const sockaddr_in addr = LoopbackAddress(port);
  // The cause comes back as a value rather than in errno, so it outlives the close below.
  const int error =
      ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, timeoutMs);
  if (error != 0) {
    close(fd);
    refusal = RefusalOf(error);
    errno = error;
    return nullptr;
  }
  SendAtOnce(fd);
  refusal = ConnectRefusal::kNone;
  return MakeConnection(fd, false);
}

// True once the handshake is complete, which the kernel does for a listening socket even before
// its program calls accept. A timeout, a refusal and a failure to create the socket all give
// false.
bool LoopbackAccepts(std::uint16_t port, int timeoutMs) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const sockaddr_in addr = LoopbackAddress(port);
  const int error =
      ConnectWithin(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr, timeoutMs);
  close(fd);
  return error == 0;
}

}  // namespace plat
