#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace plat {
namespace {

// The write end of the pipe the handler writes to; -1 while nobody catches.
std::atomic<int> g_signalWrite{-1};
int g_signalPipe[2] = {-1, -1};
struct sigaction g_savedInt;
struct sigaction g_savedTerm;

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const int fd = g_signalWrite.load();
  const char byte = 's';
  if (fd >= 0 && write(fd, &byte, 1) < 0) {
    // Nothing can be done inside a signal handler; a full pipe already holds
    // earlier requests.
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (g_signalWrite.load() >= 0) return;  // another object has them
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume, so that no other code of the process
  // sees EINTR because of a request it does not handle.
  action.sa_flags = SA_RESTART;
  g_signalWrite.store(g_signalPipe[1]);
  sigaction(SIGINT, &action, &g_savedInt);
  sigaction(SIGTERM, &action, &g_savedTerm);
  catching_ = true;
}

StopSignals::~StopSignals() {
  if (!catching_) return;
  sigaction(SIGINT, &g_savedInt, nullptr);
  sigaction(SIGTERM, &g_savedTerm, nullptr);
  g_signalWrite.store(-1);
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

int StopSignals::ReadyDescriptor() const { return catching_ ? g_signalPipe[0] : -1; }

bool StopSignals::Take() {
  if (!catching_) return false;
  bool any = false;
  char drain[64];
  for (ssize_t n; (n = read(g_signalPipe[0], drain, sizeof drain)) != 0;) {
    if (n > 0) {
      any = true;
    } else if (errno != EINTR) {
      break;  // EAGAIN: nothing more waits
    }
  }
  return any;
}

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace plat
