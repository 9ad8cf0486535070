// The headless window's event queue: operator lines read from an input
// descriptor on a reader thread, the end of that input, SIGINT and SIGTERM,
// and device notices posted by the watcher thread all meet here, and the
// user-interface thread takes them one at a time.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device_change.h"
#include "platform/input_wait.h"
#include "platform/stop_signals.h"

namespace velk::ui {

struct HeadlessEvent {
  enum class Kind { kLine, kInputEnd, kSignal, kNotice };
  Kind kind = Kind::kLine;
  std::string line;  // kLine: the line without its line break
  DeviceNotice notice;
};

class HeadlessEventQueue {
 public:
  void Push(HeadlessEvent event);
  // Takes the oldest event, waiting as long as none is queued.
  HeadlessEvent Wait();
  // Takes the oldest event if there is one.
  bool TryTake(HeadlessEvent& event);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<HeadlessEvent> events_;
};

// Reads lines from fd on its own thread and queues them, then one kInputEnd
// at the end of the input (or at once when fd is negative). With
// catchSignals, SIGINT and SIGTERM are turned into kSignal events while the
// reader lives (one reader at a time may catch them); the previous handlers
// come back when it stops. Stopping never waits for input.
class HeadlessInputReader {
 public:
  HeadlessInputReader(int fd, bool catchSignals, HeadlessEventQueue& queue);
  ~HeadlessInputReader();
  HeadlessInputReader(const HeadlessInputReader&) = delete;
  HeadlessInputReader& operator=(const HeadlessInputReader&) = delete;

 private:
  void Run();
  void Emit(std::string& pending, bool flushAll);

  int fd_;
  std::unique_ptr<plat::StopSignals> signals_;  // null when not catching
  HeadlessEventQueue& queue_;
  plat::InputWait wait_;  // before thread_, which uses it
  std::thread thread_;
};

}  // namespace velk::ui
