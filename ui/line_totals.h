// The line's totals above the gang's tiles, counted on the window thread
// from the slots' reports since the station started: units burned, failed
// and in doubt, the first-pass yield (of the units that came to an end, the
// share whose first end was a pass) and the units that came to an end in
// the last hour.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "ui/slot_view.h"

namespace velk::ui {

struct LineTotals {
  int burned = 0;
  int failed = 0;
  int inDoubt = 0;
  int units = 0;           // units that came to an end, each counted once
  int firstPassUnits = 0;  // of those, the ones whose first end was a pass
  int lastHour = 0;        // ends (pass, fail, in doubt) in the last hour
  friend bool operator==(const LineTotals&, const LineTotals&) = default;
};

// "87.5 %"; "-" before any unit came to an end.
std::string FirstPassYieldText(const LineTotals& totals);

// The totals as one line for programs that read the window ("line BURNED
// FAILED IN-DOUBT YIELD LAST-HOUR", the yield as FirstPassYieldText).
std::string TotalsLine(const LineTotals& totals);

class LineTally {
 public:
  using Clock = std::chrono::steady_clock;

  // Counts view when it is an end (pass, fail, in doubt) at time now; the
  // unit is told apart by view.unit (a view without one is a unit of its
  // own). Returns whether it counted.
  bool Count(const SlotView& view, Clock::time_point now);
  // The totals at time now.
  LineTotals Totals(Clock::time_point now);

 private:
  LineTotals totals_;
  std::map<std::string, bool> seen_;    // a unit's identity: whether its first end passed
  std::deque<Clock::time_point> ends_;  // within the last hour, oldest first
};

}  // namespace velk::ui
