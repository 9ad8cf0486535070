// Waiting on sockets with WSAPoll. Standard input is a console or a pipe
// here, which WSAPoll cannot wait on: it is relayed into a socket
// (input_relay.h), and so are stop requests (stop_signals.cpp).
#include "platform/ready_wait.h"

#include <winsock2.h>

#include <cerrno>
#include <vector>

#include "platform/windows/input_relay.h"
#include "platform/windows/winsock.h"

namespace plat {

IoHandle StandardInput() { return win::StandardInputRelay(); }

int WaitForReadyUs(WaitItem* items, std::size_t count, std::int64_t timeoutUs) {
  // WSAPoll waits in milliseconds.
  if (timeoutUs < 0) return WaitForReady(items, count, -1);
  const std::int64_t ms = (timeoutUs + 999) / 1000;
  return WaitForReady(items, count, ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms));
}

int WaitForReady(WaitItem* items, std::size_t count, int timeoutMs) {
  if (!win::StartSockets()) return -1;
  // Only the items with a handle go to WSAPoll, with where each came from.
  thread_local std::vector<WSAPOLLFD> fds;
  thread_local std::vector<std::size_t> from;
  fds.clear();
  from.clear();
  for (std::size_t i = 0; i < count; ++i) {
    items[i].readable = items[i].hungUp = false;
    if (items[i].handle == kNoHandle) continue;
    // A hang-up is reported whatever is asked for.
    WSAPOLLFD fd{};
    fd.fd = static_cast<SOCKET>(items[i].handle);
    fd.events = static_cast<SHORT>(items[i].read ? POLLRDNORM : 0);
    fds.push_back(fd);
    from.push_back(i);
  }
  if (fds.empty()) {
    // WSAPoll refuses a set without sockets; a plain wait is what is meant.
    Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
    return 0;
  }
  const int ready =
      WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs < 0 ? -1 : timeoutMs);
  if (ready < 0) {
    errno = win::ErrnoOfSocketError(WSAGetLastError());
    return -1;
  }
  if (ready == 0) return 0;
  int found = 0;
  for (std::size_t k = 0; k < fds.size(); ++k) {
    WaitItem& item = items[from[k]];
    const SHORT got = fds[k].revents;
    item.readable = (got & POLLRDNORM) != 0;
    item.hungUp = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (item.readable || item.hungUp) ++found;
  }
  return found;
}

}  // namespace plat
