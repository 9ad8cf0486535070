/*
 * Works out the figures per station, per hour and for the latest failures from a list of attempts.
 * One pass over the list counts what it can and collects burn times, failures and each unit's
 * lowest-id attempt. Yield, medians and the failure list follow from those collections, since they
 * need the whole list seen. The collections point into the caller's vector, which must stay
 * unchanged during the call.
 */
#include "line/line_figures.h"

#include <algorithm>
#include <string>
#include <unordered_map>

namespace velk::line {
namespace {

using record::AttemptState;

// The state an attempt counts as: a void one as what it was before.
AttemptState CountedState(const LineAttempt& a) {
  return a.state == AttemptState::kVoid ? a.voidedFrom : a.state;
}

bool Failed(AttemptState state) {
  return state == AttemptState::kFailed || state == AttemptState::kInDoubt;
}

// When the attempt ended; its start for one that never completed (put in
// doubt by a later start).
std::int64_t EndOrStart(const LineAttempt& a) { return a.endMs != 0 ? a.endMs : a.startMs; }

// Makes the entry on first use. A map keeps references valid when others are inserted, so a caller
// may hold the result.
StationFigures& StationOf(std::map<std::string, StationFigures>& stations,
                          const std::string& name) {
  StationFigures& s = stations[name];
  s.name = name;
  return s;
}

}  // namespace

std::string UnitKey(const record::UnitIdentity& unit) {
  if (!unit.usbSerial.empty()) return "serial:" + unit.usbSerial;
  if (!unit.usbPort.empty()) return "port:" + unit.usbPort;
  if (!unit.simName.empty()) return "sim:" + unit.simName;
  return "path:" + unit.devicePath;
}

namespace {

// An attempt whose unit the record does not know is a unit of its own.
std::string KeyOf(const LineAttempt& a) {
  // "path:" is what UnitKey gives when all four identity fields are empty. Used as a key, it would
  // merge all unknown units into one.
  return a.unitKey.empty() || a.unitKey == "path:" ? "attempt:" + std::to_string(a.id) : a.unitKey;
}

}  // namespace

std::optional<double> StationFigures::FirstPassYield() const {
  if (unitsAttempted24h == 0) return std::nullopt;
  // The cast comes before the division, so 9 of 12 gives 0.75 and not 0.
  return static_cast<double>(unitsFirstPass24h) / unitsAttempted24h;
}

LineFigures ComputeFigures(const std::vector<LineAttempt>& attempts, std::int64_t nowMs,
                           const std::optional<std::vector<std::string>>& connected) {
  LineFigures f;
  f.nowMs = nowMs;
  const std::int64_t dayStart = nowMs - kDayMs;
  const std::int64_t hourStart = nowMs - kHourMs;
  std::map<std::string, StationFigures> stations;
  std::map<std::string, std::vector<std::int64_t>> burnTimes;
  // Each unit's first completed attempt (lowest id) in what was read.
  std::unordered_map<std::string, const LineAttempt*> firstOfUnit;

  const std::int64_t hoursStart = nowMs - kThroughputHours * kHourMs;
  f.hours.resize(kThroughputHours);
  for (int i = 0; i < kThroughputHours; ++i) f.hours[i].startMs = hoursStart + i * kHourMs;

  std::vector<const LineAttempt*> failures;
  for (const LineAttempt& a : attempts) {
    StationFigures& s = StationOf(stations, a.station);
    // Leaves before the unit is noted, so a burn still running is not taken for the unit's first
    // attempt.
    if (a.state == AttemptState::kReserved) {
      ++s.reserved;
      continue;
    }
    if (a.state == AttemptState::kInDoubt) ++s.inDoubt;
    auto [first, added] = firstOfUnit.emplace(KeyOf(a), &a);
    if (!added && a.id < first->second->id) first->second = &a;

    const AttemptState counted = CountedState(a);
    const std::int64_t at = EndOrStart(a);
    if (counted == AttemptState::kBurned) {
      // Has no time window, unlike the counts below: the last burn may be older than a day.
      s.lastBurnMs = std::max(s.lastBurnMs, at);
      if (at >= hourStart && at <= nowMs) ++s.burnedLastHour;
      if (at >= dayStart && at <= nowMs) {
        ++s.burned24h;
        // A burn lacking either time still counts as burned but adds nothing to the median.
        if (a.endMs >= a.startMs && a.startMs != 0) {
          burnTimes[a.station].push_back(a.endMs - a.startMs);
        }
      }
    } else if (Failed(counted)) {
      if (at >= dayStart && at <= nowMs) {
        ++s.failed24h;
        ++s.failuresByCode[a.resultCode];
      }
      // Kept whatever its age, so the latest failures and cause texts can reach back further than
      // the 24-hour counts.
      failures.push_back(&a);
    }
    if (at >= hoursStart && at < nowMs) {
      // An attempt that ended 90 minutes ago lies 10.5 hours after hoursStart and goes to slot 10
      // of 0 to 11. One at exactly nowMs would give slot 12, past the end, hence the strict bound
      // above.
      HourFigures& h = f.hours[static_cast<std::size_t>((at - hoursStart) / kHourMs)];
      if (counted == AttemptState::kBurned) ++h.burned;
      if (Failed(counted)) ++h.failed;
    }
  }
  for (const auto& [unit, first] : firstOfUnit) {
    // A unit first attempted before the window is left out altogether, even when it was burned
    // again today.
    if (first->startMs < dayStart || first->startMs > nowMs) continue;
    StationFigures& s = StationOf(stations, first->station);
    ++s.unitsAttempted24h;
    if (CountedState(*first) == AttemptState::kBurned) ++s.unitsFirstPass24h;
  }
  for (auto& [name, times] : burnTimes) {
    auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    // Only the middle element needs its sorted place. With an even count it is the upper of the
    // two: 10, 20, 30, 40 gives 30. The list is never empty, because an entry is made only by
    // adding a time.
    std::nth_element(times.begin(), middle, times.end());
    stations[name].medianBurnMs = *middle;
  }
  if (connected) {
    for (const std::string& name : *connected) StationOf(stations, name);
    // Runs after the connected names were added, so they get their flag too. Without a connected
    // list the flag stays unset, meaning unknown.
    for (auto& [name, s] : stations) {
      s.connected = std::find(connected->begin(), connected->end(), name) != connected->end();
    }
  }

  std::sort(failures.begin(), failures.end(), [](const LineAttempt* a, const LineAttempt* b) {
    return EndOrStart(*a) != EndOrStart(*b) ? EndOrStart(*a) > EndOrStart(*b) : a->id > b->id;
  });
  for (const LineAttempt* a : failures) {
    f.causeTexts.emplace(a->resultCode, a->resultText);  // the newest comes first
    if (f.latestFailures.size() < kLatestFailures) f.latestFailures.push_back(*a);
  }
  for (auto& [name, s] : stations) f.stations.push_back(std::move(s));
  return f;
}

}  // namespace velk::line
