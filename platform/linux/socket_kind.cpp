/*
 * Tells whether a descriptor is a Unix domain socket by the family of its local address; a failed
 * query gives false.
 */
#include "platform/socket_kind.h"

#include <sys/socket.h>

#include <limits>

namespace velk::plat {

bool IsLocalSocket(std::intptr_t socket) {
  if (socket < 0 || socket > std::numeric_limits<int>::max()) return false;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  return getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
         local.ss_family == AF_UNIX;
}

}  // namespace velk::plat
