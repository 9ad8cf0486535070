// Stop requests on Windows: the console's control events (Ctrl-C,
// Ctrl-Break, the console window closed, log-off, shutdown), caught with
// SetConsoleCtrlHandler. The handler runs on a thread of its own; it only
// counts the request and sets an event.
#include "platform/stop_signals.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/stop_event.h"

namespace plat {
namespace {

std::atomic<HANDLE> g_event{nullptr};
std::atomic<unsigned> g_requests{0};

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

int StopSignals::ReadyDescriptor() const { return -1; }

bool StopSignals::Take() {
  if (!catching_) return false;
  ResetEvent(g_event.load());
  return g_requests.exchange(0) > 0;
}

void IgnoreBrokenPipes() {
  // Windows sends no signal for a pipe whose reader has gone: the write
  // fails with an error already.
}

}  // namespace plat
