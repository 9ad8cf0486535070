/*
 * Holds the latest reading of the record and hands out copies of it. Refresh reads, computes and
 * renders into locals, then publishes them together under the mutex, so a snapshot never mixes two
 * refreshes. The generation tells waiting requests that new content is there, and Stop wakes them
 * all.
 */
#include "line/line_state.h"

#include <chrono>

namespace velk::line {

void LineState::Refresh(std::int64_t nowMs) {
  RecordRead read;
  std::string detail;
  SourceState source{kind_, false, {}};
  const int r = reader_(nowMs - kDayMs - kFirstAttemptLookbackMs, read, detail);
  source.readable = r == record::kJournalOk;
  if (!source.readable) {
    source.problem =
        "the " + kind_ + " cannot be read: " + record::JournalResultText(r) + " (" + detail + ")";
  }
  LineFigures figures = ComputeFigures(read.attempts, nowMs, read.connected);
  figures.items = std::move(read.items);
  for (PoolItemLeft& item : figures.items) item.low = item.free < lowWarn_;
  std::string content = PageContent(figures, source);
  // Locked only now, so a slow read or rendering does not hold up requests for the previous
  // snapshot.
  std::lock_guard<std::mutex> lock(mutex_);
  // The page's content shows the time of the refresh, so it changes every
  // second: the page then also tells that it is live.
  const bool changed = snapshot_.generation == 0 || content != snapshot_.content;
  snapshot_.figures = std::move(figures);
  snapshot_.totals = std::move(read.totals);
  snapshot_.source = std::move(source);
  snapshot_.content = std::move(content);
  if (changed) {
    ++snapshot_.generation;
    changed_.notify_all();
  }
}

LineSnapshot LineState::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return snapshot_;
}

LineSnapshot LineState::WaitForChange(std::uint64_t seen, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping and after each wake-up, so a change already made
  // returns at once and a spurious wake-up keeps waiting.
  changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [&] { return stopped_ || snapshot_.generation != seen; });
  return snapshot_;
}

void LineState::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

bool LineState::Stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

}  // namespace velk::line
