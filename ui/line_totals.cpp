#include "ui/line_totals.h"

#include <cstdio>

namespace velk::ui {

std::string FirstPassYieldText(const LineTotals& totals) {
  if (totals.units <= 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", 100.0 * totals.firstPassUnits / totals.units);
  return text;
}

std::string TotalsLine(const LineTotals& totals) {
  return "line " + std::to_string(totals.burned) + ' ' + std::to_string(totals.failed) + ' ' +
         std::to_string(totals.inDoubt) + ' ' + FirstPassYieldText(totals) + ' ' +
         std::to_string(totals.lastHour);
}

bool LineTally::Count(const SlotView& view, Clock::time_point now) {
  const bool pass = view.state == SlotState::kPass;
  switch (view.state) {
    case SlotState::kPass:
      ++totals_.burned;
      break;
    case SlotState::kFail:
      ++totals_.failed;
      break;
    case SlotState::kInDoubt:
      ++totals_.inDoubt;
      break;
    default:
      return false;
  }
  if (view.unit.empty() || seen_.emplace(view.unit, pass).second) {
    ++totals_.units;
    if (pass) ++totals_.firstPassUnits;
  }
  ends_.push_back(now);
  return true;
}

LineTotals LineTally::Totals(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= std::chrono::hours(1)) ends_.pop_front();
  LineTotals totals = totals_;
  totals.lastHour = static_cast<int>(ends_.size());
  return totals;
}

}  // namespace velk::ui
