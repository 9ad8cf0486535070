/*
 * Polls one socket for input; a negative timeout returns at once instead of waiting forever.
 */
#include "platform/socket_wait.h"

#include <poll.h>

namespace velk::plat {

int WaitReadable(int socket, int timeoutMs) {
  pollfd waited{socket, POLLIN, 0};
  const int r = poll(&waited, 1, timeoutMs < 0 ? 0 : timeoutMs);
  return r > 0 ? 1 : (r == 0 ? 0 : -1);
}

}  // namespace velk::plat
