// Stop requests on Windows: the console's control events (Ctrl-C,
// Ctrl-Break, the console window closed, log-off, shutdown), caught with
// SetConsoleCtrlHandler. The handler runs on a thread of its own; it only
// counts the request, sets an event (for InputWait) and, once a loop that
// waits on sockets has asked for the ready descriptor, sends a byte into a
// loopback socket pair whose other end is that descriptor.
//
// The console closed, a log-off and a shutdown end the process as soon as
// the handler returns. For those the handler does not return: the station
// closes as its Close button does (a burn under way ends first) and the
// process ends when it is done, or the system ends it when its time for
// the console is up (about 5 s). A burn cut off there is left as a kill
// leaves it, and the next start says so.
#include "platform/stop_signals.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/windows/socket_pair.h"
#include "platform/windows/stop_event.h"

namespace plat {
namespace {

constexpr std::uintptr_t kNoSocket = static_cast<std::uintptr_t>(INVALID_SOCKET);

std::atomic<HANDLE> g_event{nullptr};
std::atomic<unsigned> g_requests{0};

// The socket pair, made once and kept for the life of the process, so the
// handler never sends on a socket that is being closed. The writer never
// waits: while bytes are waiting, the reader is readable anyway.
std::once_flag g_pairOnce;
std::uintptr_t g_reader = kNoSocket;
std::atomic<std::uintptr_t> g_writer{kNoSocket};

void Nudge() {
  const std::uintptr_t writer = g_writer.load();
  if (writer == kNoSocket) return;
  const char byte = 's';
  (void)send(static_cast<SOCKET>(writer), &byte, 1, 0);
}

// Takes every byte waiting on the reader.
void Drain() {
  if (g_writer.load() == kNoSocket) return;
  char bytes[64];
  while (recv(static_cast<SOCKET>(g_reader), bytes, sizeof bytes, 0) > 0) {
  }
}

BOOL WINAPI OnControlEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
      HANDLE event = g_event.load();
      if (event == nullptr) return FALSE;
      g_requests.fetch_add(1);
      SetEvent(event);
      Nudge();
      if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // The process ends with the station, this thread with it.
        Sleep(INFINITE);
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

namespace win {
void* StopRequestEvent() { return g_event.load(); }
}  // namespace win

StopSignals::StopSignals() {
  if (g_event.load() != nullptr) return;  // another object has them
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return;
  g_requests.store(0);
  Drain();  // what an earlier object left
  g_event.store(event);
  if (!SetConsoleCtrlHandler(OnControlEvent, TRUE)) {
    g_event.store(nullptr);
    CloseHandle(event);
    return;
  }
  catching_ = true;
}

StopSignals::~StopSignals() {
  if (!catching_) return;
  SetConsoleCtrlHandler(OnControlEvent, FALSE);
  HANDLE event = g_event.exchange(nullptr);
  if (event != nullptr) CloseHandle(event);
}

int StopSignals::ReadyDescriptor() const {
  if (!catching_) return -1;
  std::call_once(g_pairOnce, [] {
    std::uintptr_t reader = kNoSocket;
    std::uintptr_t writer = kNoSocket;
    if (!win::MakeSocketPair(reader, writer, false)) return;
    g_reader = reader;
    g_writer.store(writer);
  });
  if (g_writer.load() == kNoSocket) return -1;
  // A request that came before the pair was there is sent now; one that
  // comes meanwhile may be sent twice, which only wakes the loop once more.
  if (g_requests.load() != 0) Nudge();
  // Socket values fit in 32 bits, as every kernel handle's does.
  return static_cast<int>(g_reader);
}

bool StopSignals::Take() {
  if (!catching_) return false;
  // The bytes go before the count: a request that comes in between leaves
  // its byte (a wake with nothing to take) rather than being missed.
  Drain();
  ResetEvent(g_event.load());
  return g_requests.exchange(0) > 0;
}

void IgnoreBrokenPipes() {
  // Windows sends no signal for a pipe whose reader has gone: the write
  // fails with an error already.
}

}  // namespace plat
