// What velk-line serves, read from the record once a second by one thread
// and shared by every request: the figures, the record's totals, the page's
// live part and a generation that counts its changes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "line/journal_source.h"
#include "line/line_figures.h"
#include "line/line_render.h"

namespace velk::line {

struct LineSnapshot {
  LineFigures figures;
  std::vector<AttemptCount> totals;
  SourceState source;
  std::string content;           // PageContent
  std::uint64_t generation = 0;  // grows whenever content changes
};

// Reads the record from sinceMs (as ReadJournal): 0, or the record's
// failure with detail.
using RecordReader = std::function<int(std::int64_t sinceMs, RecordRead&, std::string& detail)>;

class LineState {
 public:
  // kind: "journal" or "pool", as the API names the source.
  // Items with fewer than lowWarn free values are marked low (0: none).
  LineState(std::string kind, RecordReader reader, long lowWarn = 0)
      : kind_(std::move(kind)), reader_(std::move(reader)), lowWarn_(lowWarn) {}

  // Reads the record again at nowMs and publishes what it finds.
  void Refresh(std::int64_t nowMs);

  LineSnapshot Snapshot() const;

  // Waits until the generation differs from seen, at most timeoutMs or
  // until Stop; returns the current snapshot.
  LineSnapshot WaitForChange(std::uint64_t seen, int timeoutMs) const;

  void Stop();
  bool Stopped() const;

 private:
  std::string kind_;
  RecordReader reader_;
  long lowWarn_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  LineSnapshot snapshot_;
  bool stopped_ = false;
};

}  // namespace velk::line
