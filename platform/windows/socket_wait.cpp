#include "platform/socket_wait.h"

namespace velk::plat {

// Only the pool's database connection waits on a socket, and the pool is
// not part of the Windows build yet: waiting always fails here.
int WaitReadable(int socket, int timeoutMs) {
  (void)socket;
  (void)timeoutMs;
  return -1;
}

}  // namespace velk::plat
