/*
 * Turns operator input and stop signals into events for the window's thread. A background thread
 * polls the input, its stop pipe and, if asked, the signals, and pushes what it finds into a
 * mutex-guarded queue, which the other side empties in arrival order by blocking or by trying. The
 * reader keeps only a reference to the queue, so the queue has to outlive the running thread.
 */
#include "ui/headless_events.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velk::ui {

void HeadlessEventQueue::Push(HeadlessEvent event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  ready_.notify_one();
}

HeadlessEvent HeadlessEventQueue::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping and after each wake-up, so an event pushed earlier is
  // not missed and a spurious wake-up does not reach front() on an empty deque.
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
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
    stopPipe_[0] = stopPipe_[1] = -1;
  }
  // Started last, because Run reads signals_ and stopPipe_ as soon as it begins.
  thread_ = std::thread([this] { Run(); });
}

HeadlessInputReader::~HeadlessInputReader() {
  const char byte = 'q';
  if (stopPipe_[1] < 0 || write(stopPipe_[1], &byte, 1) < 0) {
    // Without its stop pipe the thread cannot be woken; it ends with the
    // input instead, and the process does not wait for it.
    thread_.detach();
  } else {
    thread_.join();
  }
  if (stopPipe_[0] >= 0) close(stopPipe_[0]);
  if (stopPipe_[1] >= 0) close(stopPipe_[1]);
}

// Hands on the complete lines and keeps the rest for the next read: "a\r\nb" queues "a" and leaves
// "b" pending.
void HeadlessInputReader::Emit(std::string& pending, bool flushAll) {
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
    std::string line = pending.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kLine, std::move(line), {}});
  }
  pending.erase(0, start);
  // What is left here holds no line break. The limit is tested after a whole chunk is added, so a
  // piece can run past kMaxLine by almost 4096 bytes.
  if ((flushAll && !pending.empty()) || pending.size() >= kMaxLine) {
    queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kLine, std::move(pending), {}});
    pending.clear();
  }
}

void HeadlessInputReader::Run() {
  int input = fd_;
  // poll ignores negative descriptors, so with no input the loop still serves the stop pipe and
  // signals.
  if (input < 0) queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kInputEnd, {}, {}});
  std::string pending;
  pollfd fds[3] = {{stopPipe_[0], POLLIN, 0},
                   {input, POLLIN, 0},
                   {signals_ != nullptr ? signals_->ReadyDescriptor() : -1, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[2].revents != 0 && signals_->Take()) {
      queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kSignal, {}, {}});
    }
    if (fds[1].revents != 0) {
      char chunk[4096];
      const ssize_t n = read(fds[1].fd, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      // End of input and a lasting read error are treated alike; an unterminated last line is
      // queued before the end event.
      if (n <= 0) {
        Emit(pending, true);
        queue_.Push(HeadlessEvent{HeadlessEvent::Kind::kInputEnd, {}, {}});
        fds[1].fd = -1;  // poll passes over it from now on
        continue;
      }
      pending.append(chunk, static_cast<std::size_t>(n));
      Emit(pending, false);
    }
  }
}

}  // namespace velk::ui
