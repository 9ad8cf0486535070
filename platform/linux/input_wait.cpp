/*
 * Blocks on input, a stop signal and a wake-up from elsewhere at once by polling all three
 * descriptors together; a pipe the object owns carries the wake-up. Wait only reports what is
 * ready, and ReadInput then fetches the bytes.
 */
#include "platform/input_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/stop_signals.h"

namespace plat {

InputWait::InputWait() {
  if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

InputWait::~InputWait() {
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

bool InputWait::Wake() {
  const char byte = 'q';
  return wake_[1] >= 0 && ::write(wake_[1], &byte, 1) >= 0;
}

int InputWait::Wait(int input, const StopSignals* signals) {
  // poll skips negative descriptors, so a failed pipe or null signals just leaves that source out.
  pollfd fds[3] = {{wake_[0], POLLIN, 0},
                   {input, POLLIN, 0},
                   {signals != nullptr ? signals->ReadyDescriptor() : -1, POLLIN, 0}};
  while (::poll(fds, 3, -1) < 0) {
    if (errno != EINTR) return -1;
  }
  int ready = 0;
  // The byte stays in the pipe, so later waits report kWokenUp again at once.
  if (fds[0].revents != 0) ready |= kWokenUp;
  if (fds[1].revents != 0) ready |= kInputReady;
  if (fds[2].revents != 0) ready |= kStopReady;
  return ready;
}

long ReadInput(int input, char* buffer, std::size_t size) {
  const ssize_t n = ::read(input, buffer, size);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return kReadAgain;
  return n < 0 ? -1 : static_cast<long>(n);
}

}  // namespace plat
