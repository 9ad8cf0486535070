#include "platform/ready_wait.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace plat {

IoHandle StandardInput() { return STDIN_FILENO; }

int WaitForReady(WaitItem* items, std::size_t count, int timeoutMs) {
  return WaitForReadyUs(items, count, timeoutMs < 0 ? -1 : std::int64_t{timeoutMs} * 1000);
}

int WaitForReadyUs(WaitItem* items, std::size_t count, std::int64_t timeoutUs) {
  // Kept between calls: a server waits once per transfer and should not
  // allocate each time.
  thread_local std::vector<pollfd> fds;
  fds.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A stream's other end closing shows as POLLRDHUP even while only
    // hang-ups are looked for; a negative descriptor is passed over.
    const short events = static_cast<short>((items[i].read ? POLLIN : 0) | POLLRDHUP);
    fds[i] = {static_cast<int>(items[i].handle), events, 0};
    items[i].readable = items[i].hungUp = false;
  }
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
  wait.tv_nsec = static_cast<long>(timeoutUs % 1000000) * 1000;
  const int ready = ppoll(fds.data(), fds.size(), timeoutUs < 0 ? nullptr : &wait, nullptr);
  if (ready <= 0) return ready;
  int found = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const short got = fds[i].revents;
    items[i].readable = (got & POLLIN) != 0;
    items[i].hungUp = (got & (POLLHUP | POLLERR | POLLRDHUP | POLLNVAL)) != 0;
    if (items[i].readable || items[i].hungUp) ++found;
  }
  return found;
}

}  // namespace plat
