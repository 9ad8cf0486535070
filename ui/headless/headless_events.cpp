/*
 * Gathers input lines, stop signals and notices into one queue that a single consumer can wait on.
 * The reader thread waits for input, a signal or a wake-up, cuts what it reads into lines and
 * pushes them in order. The queue is held by reference and must outlive the reader.
 */
#include "ui/headless/headless_events.h"

#include "platform/input_wait.h"

namespace velk::ui {

void HeadlessEventQueue::Push(HeadlessEvent event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Notified after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  ready_.notify_one();
}

HeadlessEvent HeadlessEventQueue::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wake-ups and events pushed before the wait began.
  ready_.wait(lock, [this] { return !events_.empty(); });
  HeadlessEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

bool HeadlessEventQueue::TryTake(HeadlessEvent& event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return false;
  event = std::move(events_.front());
  events_.pop_front();
  return true;
}

namespace {

// A line longer than this without a line break is handed on in pieces, so
// that endless input without line breaks cannot use up the memory.
constexpr std::size_t kMaxLine = 64 * 1024;

}  // namespace

HeadlessInputReader::HeadlessInputReader(int fd, bool catchSignals, HeadlessEventQueue& queue)
    : fd_(fd), queue_(queue) {
  if (catchSignals) {
    signals_ = std::make_unique<plat::StopSignals>();
    if (!signals_->Catching()) signals_.reset();
  }
  // Started last, because Run uses signals_ and wait_ from its first pass.
  thread_ = std::thread([this] { Run(); });
}

HeadlessInputReader::~HeadlessInputReader() {
  if (!wait_.Wake()) {
    // A thread that cannot be woken ends with its input instead, and the
    // process does not wait for it.
    thread_.detach();
  } else {
    thread_.join();
  }
}

// Queues each complete line without its "\n" or "\r\n" and keeps the rest for the next read:
// "a\r\nb" queues "a" and leaves "b". flushAll also hands on a last line that has no break.
void HeadlessInputReader::Emit(std::string& pending, bool flushAll) {
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = pending.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kLine, std::move(line), {}});
  }
  pending.erase(0, start);
  if ((flushAll && !pending.empty()) || pending.size() >= kMaxLine) {
    queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kLine, std::move(pending), {}});
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    pending.clear();
  }
}

void HeadlessInputReader::Run() {
  int input = fd_;
  if (input < 0) queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kInputEnd, {}, {}});
  std::string pending;
  // The loop goes on after the end of the input so that signals are still reported; a wake-up or a
  // failed wait ends it.
  for (;;) {
    const int ready = wait_.Wait(input, signals_.get());
    if (ready < 0 || (ready & plat::kWokenUp) != 0) return;
    if ((ready & plat::kStopReady) != 0 && signals_->Take()) {
      queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kSignal, {}, {}});
    }
    if ((ready & plat::kInputReady) != 0) {
      char chunk[4096];
      const long n = plat::ReadInput(input, chunk, sizeof chunk);
      if (n == plat::kReadAgain) continue;
      // A read error counts as the end of the input.
      if (n <= 0) {
        Emit(pending, true);
        queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kInputEnd, {}, {}});
        input = -1;  // not watched from now on
        continue;
      }
      pending.append(chunk, static_cast<std::size_t>(n));
      Emit(pending, false);
    }
  }
}

}  // namespace velk::ui
