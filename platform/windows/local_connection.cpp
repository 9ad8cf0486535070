// Connections on Windows: the loopback stream through Winsock. Local
// packet sockets are not offered (Windows' own local sockets are streams,
// and emulators of it may have none), so the path forms report that they
// are not available. Every socket is kept non-blocking; the waits a
// connection's wait limit asks for are WSAPoll's, since a send or receive
// that timed out on a blocking Winsock socket leaves it unusable.
#include "platform/local_connection.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/windows/winsock.h"

namespace plat {

namespace {

// Pieces one Send or Receive takes: a server's answer to one transfer is
// at most three messages of two pieces.
constexpr std::size_t kMaxPieces = 16;

// Connections a listener lets wait to be taken: room for a station's look
// at a new device and a few others' while the server is busy with a burn.
constexpr int kListenBacklog = 16;

SOCKET Sock(IoHandle handle) { return static_cast<SOCKET>(handle); }

int LastSocketErrno() { return win::ErrnoOfSocketError(WSAGetLastError()); }

sockaddr_in LoopbackAddress(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A new TCP socket that does not wait and that programs this one starts do
// not inherit; INVALID_SOCKET (errno set) when none can be made.
SOCKET NewStreamSocket() {
  if (!win::StartSockets()) return INVALID_SOCKET;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) {
    errno = LastSocketErrno();
    return INVALID_SOCKET;
  }
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) {
    errno = LastSocketErrno();
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

// A request and answer each go out at once rather than waiting to be
// joined with more bytes.
void SendAtOnce(SOCKET s) {
  const BOOL on = TRUE;
  (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// WSAPoll on one socket: the events found, 0 when timeoutMs passed, -1 on
// failure.
int PollOne(SOCKET s, SHORT events, int timeoutMs) {
  WSAPOLLFD fd{};
  fd.fd = s;
  fd.events = events;
  const int r = WSAPoll(&fd, 1, timeoutMs);
  if (r < 0) {
    errno = LastSocketErrno();
    return -1;
  }
  return r == 0 ? 0 : fd.revents;
}

// Connects s to the loopback port, waiting at most timeoutMs; the
// connect's errno value, 0 on success. select() and not WSAPoll waits,
// as only select reports a refused connection on every version.
int ConnectWithin(SOCKET s, std::uint16_t port, int timeoutMs) {
  const sockaddr_in addr = LoopbackAddress(port);
  if (connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
  if (WSAGetLastError() != WSAEWOULDBLOCK) return LastSocketErrno();
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int r = select(0, nullptr, &writable, &failed, timeoutMs < 0 ? nullptr : &wait);
  if (r < 0) return LastSocketErrno();
  if (r == 0) return ETIMEDOUT;
  int error = 0;
  int length = sizeof error;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return LastSocketErrno();
  }
  if (error != 0) return win::ErrnoOfSocketError(error);
  return FD_ISSET(s, &failed) ? ECONNREFUSED : 0;
}

ConnectRefusal RefusalOf(int error) {
  if (error == EACCES || error == EPERM) return ConnectRefusal::kDenied;
  if (error == ENOBUFS) return ConnectRefusal::kBusy;
  return ConnectRefusal::kMissing;
}

}  // namespace

std::unique_ptr<Connection> MakeConnection(IoHandle handle, bool packets) {
  return std::unique_ptr<Connection>(new Connection(handle, packets));
}

Connection::~Connection() { closesocket(Sock(handle_)); }

IoStatus Connection::Send(const OutPiece* pieces, const std::size_t* counts, std::size_t messages) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < messages; ++i) total += counts[i];
  if (total > kMaxPieces) {
    errno = EINVAL;
    return IoStatus::kFailed;
  }
  WSABUF bufs[kMaxPieces];
  for (std::size_t i = 0; i < total; ++i) {
    bufs[i].buf = static_cast<char*>(const_cast<void*>(pieces[i].data));
    bufs[i].len = static_cast<ULONG>(pieces[i].size);
  }
  // The stream takes what it has room for; the rest follows once it has
  // more, so that a message is never cut short by a full buffer.
  WSABUF* next = bufs;
  std::size_t left = total;
  while (left != 0) {
    DWORD sent = 0;
    if (WSASend(Sock(handle_), next, static_cast<DWORD>(left), &sent, 0, nullptr, nullptr) != 0) {
      const int error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        if (waitLimitMs_ > 0 && PollOne(Sock(handle_), POLLWRNORM, waitLimitMs_) > 0) continue;
        return IoStatus::kNothing;
      }
      errno = win::ErrnoOfSocketError(error);
      if (errno == ECONNRESET || errno == ECONNABORTED || errno == ENOTCONN || errno == EPIPE) {
        return IoStatus::kClosed;
      }
      return IoStatus::kFailed;
    }
    std::size_t done = sent;
    while (left != 0 && done >= next->len) {
      done -= next->len;
      ++next;
      --left;
    }
    if (left != 0) {
      next->buf += done;
      next->len -= static_cast<ULONG>(done);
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
  WSABUF bufs[kMaxPieces];
  for (std::size_t i = 0; i < count; ++i) {
    bufs[i].buf = static_cast<char*>(pieces[i].data);
    bufs[i].len = static_cast<ULONG>(pieces[i].size);
  }
  if (wait && waitLimitMs_ > 0) {
    const int found = PollOne(Sock(handle_), POLLRDNORM, waitLimitMs_);
    if (found < 0) return IoStatus::kFailed;
    if (found == 0) return IoStatus::kNothing;
  }
  DWORD got = 0;
  DWORD flags = 0;
  if (WSARecv(Sock(handle_), bufs, static_cast<DWORD>(count), &got, &flags, nullptr, nullptr) !=
      0) {
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return IoStatus::kNothing;
    errno = win::ErrnoOfSocketError(error);
    if (errno == ECONNRESET || errno == ECONNABORTED || errno == ENOTCONN || errno == EPIPE) {
      return IoStatus::kClosed;
    }
    return IoStatus::kFailed;
  }
  if (got == 0) return IoStatus::kClosed;
  size = got;
  truncated = false;
  return IoStatus::kOk;
}

int Connection::WaitReadable(int timeoutMs) const {
  const int found = PollOne(Sock(handle_), POLLRDNORM, timeoutMs);
  return found < 0 ? -1 : (found != 0 ? 1 : 0);
}

bool Connection::SetWaitLimit(int timeoutMs) {
  if (timeoutMs < 0) {
    errno = EINVAL;
    return false;
  }
  waitLimitMs_ = timeoutMs;
  return true;
}

bool Connection::HungUp() const {
  const int found = PollOne(Sock(handle_), POLLRDNORM, 0);
  if (found <= 0) return false;
  if ((found & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
  // Readable: the end of the stream, or bytes not read yet.
  char byte = 0;
  const int n = recv(Sock(handle_), &byte, 1, MSG_PEEK);
  return n == 0 || (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
}

Listener::~Listener() { closesocket(Sock(handle_)); }

bool HasLocalPacketSockets() { return false; }

std::unique_ptr<Listener> Listener::AtPath(const std::string& readyPath, const std::string& path,
                                           std::string& problem) {
  (void)readyPath;
  problem = "local packet sockets are not available on Windows: cannot listen on " + path;
  errno = ENOSYS;
  return nullptr;
}

std::unique_ptr<Listener> Listener::OnLoopback(std::string& problem) {
  const SOCKET s = NewStreamSocket();
  if (s == INVALID_SOCKET) {
    problem = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  // No other program may bind the same port and take connections meant
  // for this one.
  const BOOL exclusive = TRUE;
  (void)setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive);
  sockaddr_in addr = LoopbackAddress(0);
  int size = sizeof addr;
  if (bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s, kListenBacklog) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    const int error = LastSocketErrno();
    problem = std::string("cannot listen on the loopback interface: ") + std::strerror(error);
    closesocket(s);
    errno = error;
    return nullptr;
  }
  return std::unique_ptr<Listener>(
      new Listener(static_cast<IoHandle>(s), false, ntohs(addr.sin_port)));
}

std::unique_ptr<Connection> Listener::Accept() {
  const SOCKET s = accept(Sock(handle_), nullptr, nullptr);
  if (s == INVALID_SOCKET) return nullptr;
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  u_long on = 1;
  if (ioctlsocket(s, FIONBIO, &on) != 0) {
    closesocket(s);
    return nullptr;
  }
  SendAtOnce(s);
  return MakeConnection(static_cast<IoHandle>(s), packets_);
}

std::unique_ptr<Connection> ConnectToPath(const std::string& path, ConnectRefusal& refusal) {
  (void)path;
  refusal = ConnectRefusal::kFailed;
  errno = ENOSYS;
  return nullptr;
}

std::unique_ptr<Connection> ConnectToLoopback(std::uint16_t port, int timeoutMs,
                                              ConnectRefusal& refusal) {
  const SOCKET s = NewStreamSocket();
  if (s == INVALID_SOCKET) {
    refusal = ConnectRefusal::kFailed;
    return nullptr;
  }
  const int error = ConnectWithin(s, port, timeoutMs);
  if (error != 0) {
    closesocket(s);
    refusal = RefusalOf(error);
    errno = error;
    return nullptr;
  }
  SendAtOnce(s);
  refusal = ConnectRefusal::kNone;
  return MakeConnection(static_cast<IoHandle>(s), false);
}

bool LoopbackAccepts(std::uint16_t port, int timeoutMs) {
  const SOCKET s = NewStreamSocket();
  if (s == INVALID_SOCKET) return false;
  const int error = ConnectWithin(s, port, timeoutMs);
  closesocket(s);
  return error == 0;
}

}  // namespace plat
