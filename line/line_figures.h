// The figures a supervisor reads off the line, computed in one place from
// the attempts of the record, whichever store they come from (the local
// journal of one station, or the pool of a line): per station its last
// burn, its units of the last hour, its first-pass yield, its failures by
// cause, its time per unit and what waits in doubt; the line's throughput
// hour by hour; its latest failures.
//
// "The last hour" and "the last 24 hours" run back from now: they are never
// the clock hour or the calendar day. Reserved attempts (burns running now
// or left by a station that has not started since) count for nothing but
// their own column: they have neither passed nor failed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "record/burn_journal.h"
#include "record/pool_journal.h"

namespace velk::line {

inline constexpr std::int64_t kHourMs = 3600 * 1000;
inline constexpr std::int64_t kDayMs = 24 * kHourMs;
// How far before the last 24 hours the record is read to tell whether a
// unit attempted in them was attempted before (then it was not its first
// pass).
inline constexpr std::int64_t kFirstAttemptLookbackMs = 7 * kDayMs;
// The hours the throughput picture covers.
inline constexpr int kThroughputHours = 12;
// How many of the latest failures are listed.
inline constexpr std::size_t kLatestFailures = 10;

// One attempt as the figures need it. Times are milliseconds since
// 1970-01-01 UTC; 0 when not set.
struct LineAttempt {
  std::int64_t id = 0;
  record::AttemptState state = record::AttemptState::kReserved;
  // For a void attempt, the state it had before (a burned unit voided for
  // rework was still burned at its attempt).
  record::AttemptState voidedFrom = record::AttemptState::kBurned;
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  std::string station;
  std::string unitKey;  // UnitKey of its unit
  std::string devicePath;
  std::int32_t resultCode = 0;
  std::string resultText;
};

// An item of the pool, its values by state and how long they last.
struct PoolItemLeft : record::PoolItemCounts {
  std::int64_t takenLastHour = 0;
  std::optional<double> hoursLeft;  // at the last hour's rate; none without takes
  bool low = false;                 // fewer free values than the warning's bound
};

// The key under which attempts count as one unit's: its USB serial number
// where it has one, else its port, else its simulated device's name, else
// its device path (the order in which record::SameUnit compares them).
std::string UnitKey(const record::UnitIdentity& unit);

// What a station did, as the record says.
struct StationFigures {
  std::string name;
  // Whether a station of this name is connected now; unknown for a local
  // journal, whose station is not watched.
  std::optional<bool> connected;
  std::int64_t lastBurnMs = 0;  // 0: none in what was read
  int burnedLastHour = 0;
  int burned24h = 0;
  int failed24h = 0;
  int inDoubt = 0;   // waiting for a supervisor, whenever they started
  int reserved = 0;  // burns running now, or left reserved
  // Units whose first attempt started in the last 24 hours, and those of
  // them burned at that attempt. The yield is undefined when none was
  // attempted: an idle station has no yield, not 0 %.
  int unitsAttempted24h = 0;
  int unitsFirstPass24h = 0;
  std::optional<double> FirstPassYield() const;
  // Failed and in-doubt attempts of the last 24 hours by result code.
  std::map<std::int32_t, int> failuresByCode;
  // The median time from reserve to completion of the burns of the last
  // 24 hours, in milliseconds; 0 when there were none.
  std::int64_t medianBurnMs = 0;
};

// One hour of the throughput picture, oldest first; hour i of n covers
// [now - (n - i) h, now - (n - i - 1) h).
struct HourFigures {
  std::int64_t startMs = 0;
  int burned = 0;
  int failed = 0;  // failed or put in doubt
};

struct LineFigures {
  std::int64_t nowMs = 0;
  std::vector<StationFigures> stations;  // by name
  std::vector<HourFigures> hours;        // kThroughputHours of them
  // The latest failed or in-doubt attempts, newest first.
  std::vector<LineAttempt> latestFailures;
  // The text of each result code seen among the failures (its latest).
  std::map<std::int32_t, std::string> causeTexts;
  // A pool's items (empty for a local journal), as read.
  std::vector<PoolItemLeft> items;
};

// The figures at nowMs over attempts: every attempt that started at or
// after nowMs - kDayMs - kFirstAttemptLookbackMs, and every one in doubt or
// reserved whenever it started (in any order). connected names the
// stations connected now, where known (a pool); stations it names that
// have no attempts still get a tile.
LineFigures ComputeFigures(const std::vector<LineAttempt>& attempts, std::int64_t nowMs,
                           const std::optional<std::vector<std::string>>& connected);

}  // namespace velk::line
