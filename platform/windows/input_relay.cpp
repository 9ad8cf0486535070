#include "platform/windows/input_relay.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/input_wait.h"
#include "platform/windows/socket_pair.h"
#include "platform/windows/winsock.h"

namespace plat::win {
namespace {

constexpr std::uintptr_t kNoSocket = static_cast<std::uintptr_t>(INVALID_SOCKET);

// Made once and kept for the life of the process: the relay thread may
// still wait in ReadFile when the program ends.
std::once_flag g_once;
std::atomic<std::uintptr_t> g_reader{kNoSocket};

// Ctrl-Z at the start of a read: the end of input a console user types,
// as the C library's text mode reads it.
constexpr char kConsoleEnd = 0x1A;

bool SendAll(SOCKET s, const char* bytes, DWORD n) {
  while (n > 0) {
    const int sent = send(s, bytes, static_cast<int>(n), 0);
    if (sent <= 0) return false;
    bytes += sent;
    n -= static_cast<DWORD>(sent);
  }
  return true;
}

// Runs on the relay thread until standard input ends or the reader is gone.
void Relay(HANDLE input, SOCKET writer) {
  DWORD mode = 0;
  const bool console = input != nullptr && GetConsoleMode(input, &mode);
  char bytes[4096];
  for (;;) {
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    const BOOL ok = ReadFile(input, bytes, sizeof bytes, &got, nullptr);
    // Ctrl-C at a console ends the read with nothing: the stop request is
    // the console handler's, and the input goes on.
    if (console && got == 0 && GetLastError() == ERROR_OPERATION_ABORTED) continue;
    if (!ok || got == 0) break;  // the end (ERROR_BROKEN_PIPE for a pipe), or a failure
    if (console && bytes[0] == kConsoleEnd) break;
    if (!SendAll(writer, bytes, got)) break;
  }
  shutdown(writer, SD_SEND);
}

}  // namespace

IoHandle StandardInputRelay() {
  std::call_once(g_once, [] {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE) input = nullptr;
    std::uintptr_t reader = kNoSocket;
    std::uintptr_t writer = kNoSocket;
    if (!MakeSocketPair(reader, writer, true)) return;
    if (input == nullptr) {
      // No standard input at all: it has ended before it began.
      shutdown(static_cast<SOCKET>(writer), SD_SEND);
    } else {
      try {
        std::thread(Relay, input, static_cast<SOCKET>(writer)).detach();
      } catch (...) {
        closesocket(static_cast<SOCKET>(reader));
        closesocket(static_cast<SOCKET>(writer));
        return;
      }
    }
    g_reader.store(reader);
  });
  const std::uintptr_t reader = g_reader.load();
  return reader == kNoSocket ? kNoHandle : static_cast<IoHandle>(reader);
}

bool IsStandardInputRelay(int input) {
  const std::uintptr_t reader = g_reader.load();
  // Socket values fit in 32 bits, as every kernel handle's does.
  return reader != kNoSocket && input >= 0 && static_cast<std::uintptr_t>(input) == reader;
}

long ReadRelayed(char* buffer, std::size_t size) {
  const int count = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  const int n = recv(static_cast<SOCKET>(g_reader.load()), buffer, count, 0);
  if (n >= 0) return n;
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK || error == WSAEINTR) return kReadAgain;
  errno = ErrnoOfSocketError(error);
  return -1;
}

}  // namespace plat::win
