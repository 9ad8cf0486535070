/*
 * Opens a TCP connection to a named host, trying the resolved addresses in turn until one answers.
 * Sockets are non-blocking so that poll can bound each attempt; on failure the caller gets null
 * and a text naming the host.
 */
#include "platform/host_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {

std::unique_ptr<Connection> MakeConnection(IoHandle handle, bool packets);

namespace {

// Connects fd to addr within timeoutMs; 0, or the errno value.
int ConnectWithin(int fd, const sockaddr* addr, socklen_t size, int timeoutMs) {
  if (connect(fd, addr, size) == 0) return 0;
  // A non-blocking connect normally ends here, with the attempt still under way.
  if (errno != EINPROGRESS) return errno;
  pollfd p{fd, POLLOUT, 0};
  int r;
  while ((r = poll(&p, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  if (r == 0) return ETIMEDOUT;
  if (r < 0) return errno;
  // Becoming writable only means the attempt is over; SO_ERROR tells whether it succeeded, with 0
  // for success.
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

}  // namespace

std::unique_ptr<Connection> ConnectToHost(const std::string& host, std::uint16_t port,
                                          int timeoutMs, std::string& problem) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int r = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0) {
    problem = host + ": " + gai_strerror(r);
    return nullptr;
  }
  int error = 0;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd =
        socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // The limit applies to each address: with 3000 ms, two silent addresses can take 6000.
    error = ConnectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutMs);
    if (error == 0) {
      freeaddrinfo(found);
      std::unique_ptr<Connection> connection = MakeConnection(fd, false);
      if (!connection->SetWaitLimit(timeoutMs)) {
        problem = host + ":" + service + ": " + std::strerror(errno);
        return nullptr;
      }
      return connection;
    }
    close(fd);
  }
  freeaddrinfo(found);
  // Reports the last address's error; the fallback serves an empty list.
  problem = host + ":" + service + ": " + std::strerror(error != 0 ? error : ECONNREFUSED);
  return nullptr;
}

}  // namespace plat
