// Standard input and stop requests where a loop that waits on sockets
// (WaitForReady) can see them: both are relayed into loopback sockets on
// Windows. Run under wine by the cross-build.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/input_wait.h"
#include "platform/ready_wait.h"
#include "platform/stop_signals.h"

namespace {

// Reads what StandardInput() relays until its end or until nothing comes
// for two seconds; ended tells which.
std::string ReadToEnd(plat::IoHandle in, bool& ended) {
  std::string got;
  ended = false;
  for (;;) {
    plat::WaitItem item{in, true};
    if (plat::WaitForReady(&item, 1, 2000) != 1) return got;
    char chunk[1000];
    const long n = plat::ReadInput(static_cast<int>(in), chunk, sizeof chunk);
    if (n == plat::kReadAgain) continue;
    if (n <= 0) {
      ended = n == 0;
      return got;
    }
    got.append(chunk, static_cast<std::size_t>(n));
  }
}

// Everything written to standard input arrives in order, however it is
// cut into reads, and its end is seen as a read of nothing. Nothing is
// readable before anything was written.
TEST(WindowsReadyWait, StandardInputArrivesWholeAndEnds) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 512));
  ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, readEnd));
  const plat::IoHandle in = plat::StandardInput();
  ASSERT_NE(in, plat::kNoHandle);
  EXPECT_EQ(plat::StandardInput(), in);  // one relay for the process
  plat::WaitItem item{in, true};
  EXPECT_EQ(plat::WaitForReady(&item, 1, 100), 0);

  std::string sent;
  for (int i = 0; i < 3000; ++i) sent += "plug unit-" + std::to_string(i) + "\r\n";
  std::thread writer([&] {
    // Pieces of odd sizes, through a pipe smaller than them.
    for (std::size_t at = 0; at < sent.size();) {
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(777, sent.size() - at));
      DWORD wrote = 0;
      if (!WriteFile(writeEnd, sent.data() + at, piece, &wrote, nullptr)) break;
      at += wrote;
    }
    CloseHandle(writeEnd);
  });
  bool ended = false;
  const std::string got = ReadToEnd(in, ended);
  writer.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  // The end stays the end.
  char c = 0;
  EXPECT_EQ(plat::WaitForReady(&item, 1, 0), 1);
  EXPECT_EQ(plat::ReadInput(static_cast<int>(in), &c, 1), 0);
  CloseHandle(readEnd);
}

bool StopReadable(int descriptor, int timeoutMs) {
  plat::WaitItem item{descriptor, true};
  return plat::WaitForReady(&item, 1, timeoutMs) == 1 && item.readable;
}

// A console control event makes the descriptor readable until it is taken,
// also one that came before the descriptor was first asked for; a second
// catcher has none.
TEST(WindowsReadyWait, ConsoleControlEventMakesTheStopDescriptorReadable) {
  // The events go to the processes of a console: this test takes one of its
  // own (wine hands a program started without a terminal a console that
  // cannot send them). What the test prints still goes where it went.
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  plat::StopSignals stops;
  ASSERT_TRUE(stops.Catching());
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  plat::InputWait wait;
  ASSERT_EQ(wait.Wait(-1, &stops), plat::kStopReady);
  const int descriptor = stops.ReadyDescriptor();
  ASSERT_GE(descriptor, 0);
  EXPECT_TRUE(StopReadable(descriptor, 2000));
  EXPECT_TRUE(stops.Take());
  EXPECT_FALSE(StopReadable(descriptor, 0));
  EXPECT_FALSE(stops.Take());

  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_TRUE(StopReadable(descriptor, 5000));
  EXPECT_EQ(stops.ReadyDescriptor(), descriptor);
  EXPECT_TRUE(stops.Take());
  EXPECT_FALSE(StopReadable(descriptor, 0));

  plat::StopSignals second;
  EXPECT_FALSE(second.Catching());
  EXPECT_EQ(second.ReadyDescriptor(), -1);
}

}  // namespace
