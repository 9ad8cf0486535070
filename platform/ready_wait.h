// Waiting for any of several inputs (connections, listeners, a pipe,
// standard input) to have something for the caller, the way a
// single-threaded server waits for its next piece of work.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// What the system calls an open input or connection (a descriptor here, a
// socket handle elsewhere); kNoHandle stands for none.
using IoHandle = std::intptr_t;
inline constexpr IoHandle kNoHandle = -1;

// The process's standard input.
IoHandle StandardInput();

struct WaitItem {
  IoHandle handle = kNoHandle;  // kNoHandle: the item is passed over
  bool read = true;             // false: only a hang-up is looked for
  // Filled in by WaitForReady.
  bool readable = false;  // something to read (or to accept), or the end
  bool hungUp = false;    // the other end hung up or the handle failed
};

// Waits up to timeoutMs (negative: without end) until one of items is
// readable or has hung up, and fills in what each one found. Returns the
// number of items found ready, 0 when the time passed first, -1 when
// waiting failed (a stop signal interrupting it is one: wait again).
int WaitForReady(WaitItem* items, std::size_t count, int timeoutMs);
// The same with the time in microseconds, for a wait shorter than a
// millisecond (a simulated device's time); where the system waits only in
// milliseconds the time is rounded up to them.
int WaitForReadyUs(WaitItem* items, std::size_t count, std::int64_t timeoutUs);

}  // namespace plat
