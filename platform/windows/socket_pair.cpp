// The pair is made through a listener on an unused loopback port that lives
// only until the pair is connected. Any local program could connect to that
// port meanwhile, so only the connection whose far end is this program's
// own writer is kept.
#include "platform/windows/socket_pair.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cerrno>
#include <initializer_list>

#include "platform/windows/winsock.h"

namespace plat::win {
namespace {

// Strangers' connections accepted and closed before the pair's own, at most.
constexpr int kMaxStrangers = 8;

bool Fail(SOCKET a, SOCKET b, SOCKET c) {
  const int error = ErrnoOfSocketError(WSAGetLastError());
  for (SOCKET s : {a, b, c}) {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  errno = error != 0 ? error : EIO;
  return false;
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
         a.sin_addr.s_addr == b.sin_addr.s_addr;
}

bool SetNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

bool MakeSocketPair(std::uintptr_t& reader, std::uintptr_t& writer, bool writerWaits) {
  if (!StartSockets()) return false;
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) return Fail(listener, INVALID_SOCKET, INVALID_SOCKET);
  const BOOL exclusive = TRUE;
  (void)setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof addr;
  if (bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, kMaxStrangers + 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    return Fail(listener, INVALID_SOCKET, INVALID_SOCKET);
  }
  SOCKET out = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (out == INVALID_SOCKET ||
      connect(out, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return Fail(listener, out, INVALID_SOCKET);
  }
  sockaddr_in mine{};
  size = sizeof mine;
  if (getsockname(out, reinterpret_cast<sockaddr*>(&mine), &size) != 0) {
    return Fail(listener, out, INVALID_SOCKET);
  }
  // The writer's connection is queued by now; strangers queued before it
  // are closed.
  SOCKET in = INVALID_SOCKET;
  for (int tries = 0; tries <= kMaxStrangers && in == INVALID_SOCKET; ++tries) {
    sockaddr_in peer{};
    size = sizeof peer;
    const SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
    if (s == INVALID_SOCKET) return Fail(listener, out, INVALID_SOCKET);
    if (SameAddress(peer, mine)) {
      in = s;
    } else {
      closesocket(s);
    }
  }
  closesocket(listener);
  if (in == INVALID_SOCKET) {
    closesocket(out);
    errno = ECONNREFUSED;
    return false;
  }
  if (!SetNonBlocking(in) || (!writerWaits && !SetNonBlocking(out))) {
    return Fail(in, out, INVALID_SOCKET);
  }
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(in), HANDLE_FLAG_INHERIT, 0);
  (void)SetHandleInformation(reinterpret_cast<HANDLE>(out), HANDLE_FLAG_INHERIT, 0);
  // What is sent is meant to be seen at once.
  const BOOL nodelay = TRUE;
  (void)setsockopt(out, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nodelay),
                   sizeof nodelay);
  reader = static_cast<std::uintptr_t>(in);
  writer = static_cast<std::uintptr_t>(out);
  return true;
}

}  // namespace plat::win
