// Waiting for input on Windows. The system can wait on a console's input
// and on events, but not on a pipe: a pipe is looked at every few
// milliseconds while the events are waited on in between. A file always
// has something to read (or its end).
#include "platform/input_wait.h"

#include <io.h>
#include <windows.h>

#include <climits>
#include <vector>

#include "platform/stop_signals.h"
#include "platform/windows/input_relay.h"
#include "platform/windows/stop_event.h"

namespace plat {
namespace {

constexpr DWORD kPipeLookMs = 20;

bool IsSet(HANDLE event) {
  return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Whether the console's input holds a key press that gives a character;
// what does not (key releases, the mouse, focus) is taken out of the way.
bool ConsoleHasText(HANDLE console) {
  for (;;) {
    INPUT_RECORD record{};
    DWORD n = 0;
    if (!PeekConsoleInputW(console, &record, 1, &n) || n == 0) return false;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        record.Event.KeyEvent.uChar.UnicodeChar != 0) {
      return true;
    }
    if (!ReadConsoleInputW(console, &record, 1, &n)) return false;
  }
}

// Whether a pipe has something to read or has ended; blind is set when it
// cannot be looked into (wine's pipe from a Unix process answers
// ERROR_NOT_SUPPORTED): it is then read as a file is, and the read waits.
bool PipeReady(HANDLE pipe, bool& blind) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
    blind = GetLastError() != ERROR_BROKEN_PIPE;  // a broken pipe has ended
    return true;
  }
  return available > 0;
}

}  // namespace

InputWait::InputWait() { wakeEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr); }

InputWait::~InputWait() {
  if (wakeEvent_ != nullptr) CloseHandle(static_cast<HANDLE>(wakeEvent_));
}

bool InputWait::Wake() {
  // A read of an input that could not be waited on is ended by nothing but
  // its input: the caller must not wait for the reader.
  return wakeEvent_ != nullptr && SetEvent(static_cast<HANDLE>(wakeEvent_)) != 0 &&
         !blindInput_.load();
}

int InputWait::Wait(int input, const StopSignals* signals) {
  HANDLE wake = static_cast<HANDLE>(wakeEvent_);
  HANDLE stop = signals != nullptr && signals->Catching()
                    ? static_cast<HANDLE>(win::StopRequestEvent())
                    : nullptr;
  HANDLE in = input >= 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(input)) : INVALID_HANDLE_VALUE;
  enum class Kind { kNone, kAlways, kConsole, kPipe } kind = Kind::kNone;
  DWORD type = FILE_TYPE_UNKNOWN;
  if (in != INVALID_HANDLE_VALUE && in != nullptr) {
    DWORD mode = 0;
    type = GetFileType(in);
    if (type == FILE_TYPE_CHAR && GetConsoleMode(in, &mode))
      kind = Kind::kConsole;
    else if (type == FILE_TYPE_PIPE)
      kind = Kind::kPipe;
    else
      kind = Kind::kAlways;
  }
  std::vector<HANDLE> handles;
  if (wake != nullptr) handles.push_back(wake);
  if (stop != nullptr) handles.push_back(stop);
  if (kind == Kind::kConsole) handles.push_back(in);
  for (;;) {
    int ready = 0;
    if (IsSet(wake)) ready |= kWokenUp;
    if (IsSet(stop)) ready |= kStopReady;
    bool blind = kind == Kind::kAlways && type != FILE_TYPE_DISK;
    if (kind == Kind::kAlways || (kind == Kind::kPipe && PipeReady(in, blind)) ||
        (kind == Kind::kConsole && ConsoleHasText(in))) {
      if (blind) blindInput_.store(true);
      ready |= kInputReady;
    }
    if (ready != 0) return ready;
    const DWORD timeout = kind == Kind::kPipe ? kPipeLookMs : INFINITE;
    if (handles.empty() && timeout == INFINITE) return -1;  // nothing could ever end the wait
    const DWORD r = handles.empty() ? (Sleep(timeout), WAIT_TIMEOUT)
                                    : WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                                             handles.data(), FALSE, timeout);
    if (r == WAIT_FAILED) return -1;
  }
}

long ReadInput(int input, char* buffer, std::size_t size) {
  // Standard input as StandardInput() hands it out is the relay's socket.
  if (win::IsStandardInputRelay(input)) return win::ReadRelayed(buffer, size);
  const unsigned count =
      size > INT_MAX ? static_cast<unsigned>(INT_MAX) : static_cast<unsigned>(size);
  const int n = _read(input, buffer, count);
  return n < 0 ? -1 : static_cast<long>(n);
}

}  // namespace plat
