// Waiting on a reader thread for an input (standard input, a pipe) to have
// something to read, for a stop request, or for another thread to call the
// waiter off; and reading what the input has.
#pragma once

#include <atomic>
#include <cstddef>

namespace plat {

class StopSignals;

// What InputWait::Wait found, as bits.
inline constexpr int kInputReady = 1;  // the input has something to read, or ended
inline constexpr int kStopReady = 2;   // a stop request waits to be taken
inline constexpr int kWokenUp = 4;     // Wake was called

class InputWait {
 public:
  InputWait();
  ~InputWait();
  InputWait(const InputWait&) = delete;
  InputWait& operator=(const InputWait&) = delete;

  // Calls the waiter off, from any thread: every Wait from now on returns
  // at once with kWokenUp. False when the system gave no means to wake it
  // (the waiter then ends only with its input).
  bool Wake();

  // Waits until input (a C library descriptor such as 0 for standard input;
  // a negative one is not watched) has
  // something to read or has ended, a stop request waits in signals (null:
  // none watched), or Wake was called. Returns the kInputReady, kStopReady
  // and kWokenUp bits found; -1 when waiting failed. Interruptions by a
  // signal are waited through.
  int Wait(int input, const StopSignals* signals);

 private:
#if defined(_WIN32)
  void* wakeEvent_ = nullptr;  // a manual-reset event
  // Set once Wait handed out an input it could not look into: the reader
  // may then sit in a read that no event ends.
  std::atomic<bool> blindInput_{false};
#else
  int wake_[2] = {-1, -1};  // a pipe
#endif
};

// What ReadInput returns when nothing was read but the input goes on (the
// read was interrupted, or the data was gone again): wait and read again.
inline constexpr long kReadAgain = -2;

// Reads up to size bytes from input (a C library descriptor, or
// StandardInput() of ready_wait.h) into buffer: the count read, 0 at the
// end of the input, kReadAgain, or -1 on failure.
long ReadInput(int input, char* buffer, std::size_t size);

}  // namespace plat
