// The line's figures over small records: what counts as the last hour and
// the last 24 hours, what a first pass is, and that an idle or
// only-reserved station has no yield rather than 0 %.
#include "line/line_figures.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velk::line {
namespace {

using record::AttemptState;

// A fixed clock keeps the windows the same on every run. It is not a multiple of an hour, so hours
// counted back from now differ from hours of the clock.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kMinute = 60 * 1000;

// An attempt of station "A" on unit, started minutesAgo and ended a second
// later (a reserved one never ended).
LineAttempt At(std::int64_t id, const char* unit, AttemptState state, std::int64_t minutesAgo,
               std::int32_t code = 0) {
  LineAttempt a;
  a.id = id;
  a.state = state;
  a.station = "A";
  a.unitKey = std::string("sim:") + unit;
  a.startMs = kNow - minutesAgo * kMinute;
  // A reserved attempt has 0 for its end. The others last 1000 ms, which is the median burn time
  // expected further down.
  a.endMs = state == AttemptState::kReserved ? 0 : a.startMs + 1000;
  a.resultCode = code;
  // The text is built from the code, so a test can tell that a cause's text belongs to its code.
  a.resultText = code == 0 ? "" : "cause " + std::to_string(code);
  return a;
}

// Voiding replaces the state but keeps the earlier one in voidedFrom. From that the figures can
// still count the burn at the time it was made.
LineAttempt Voided(LineAttempt a, AttemptState from) {
  a.state = AttemptState::kVoid;
  a.voidedFrom = from;
  return a;
}

struct Case {
  const char* name;
  std::vector<LineAttempt> attempts;
  int attempted, firstPass;  // units in the last 24 hours
  // No value means that no unit was attempted in the window, while 0.0 means that units were
  // attempted and none passed first time.
  std::optional<double> yield;
  int burnedLastHour, burned24h, failed24h, inDoubt, reserved;
};

// Units and burns are counted differently. A unit belongs to the window by its first finished
// attempt, a burn by its own time: a unit that failed 25 h ago and burned 5 minutes ago gives 0
// units attempted and no yield, yet 1 burn in the last hour and 1 in 24 h. An attempt in doubt
// adds to both failed24h and inDoubt, so with one good unit beside it the yield is 1 of 2, 0.5.
TEST(LineFigures, YieldAndWindows) {
  const Case cases[] = {
      {"one unit burned at once",
       {At(1, "u1", AttemptState::kBurned, 5)},
       1,
       1,
       1.0,
       1,
       1,
       0,
       0,
       0},
      {"failed, then burned: not a first pass",
       {At(1, "u1", AttemptState::kFailed, 10, 2003), At(2, "u1", AttemptState::kBurned, 5)},
       1,
       0,
       0.0,
       1,
       1,
       1,
       0,
       0},
      {"only a burn running: no yield, not 0 %",
       {At(1, "u1", AttemptState::kReserved, 1)},
       0,
       0,
       std::nullopt,
       0,
       0,
       0,
       0,
       1},
      {"reserved, then burned: the reservation is left out",
       {At(1, "u1", AttemptState::kReserved, 3), At(2, "u2", AttemptState::kBurned, 2)},
       1,
       1,
       1.0,
       1,
       1,
       0,
       0,
       1},
      {"in doubt is a failure and waits for a supervisor",
       {At(1, "u1", AttemptState::kInDoubt, 3), At(2, "u2", AttemptState::kBurned, 2)},
       2,
       1,
       0.5,
       1,
       1,
       1,
       1,
       0},
      {"a burn voided for rework was burned at its attempt",
       {Voided(At(1, "u1", AttemptState::kBurned, 30), AttemptState::kBurned)},
       1,
       1,
       1.0,
       1,
       1,
       0,
       0,
       0},
      {"a unit first tried 25 h ago is not attempted in the last 24 h",
       {At(1, "u1", AttemptState::kFailed, 25 * 60, 2003), At(2, "u1", AttemptState::kBurned, 5)},
       0,
       0,
       std::nullopt,
       1,
       1,
       0,
       0,
       0},
      {"23 h ago is in the last 24 h, 25 h ago is not (not the calendar day)",
       {At(1, "u1", AttemptState::kBurned, 23 * 60), At(2, "u2", AttemptState::kBurned, 25 * 60)},
       1,
       1,
       1.0,
       0,
       1,
       0,
       0,
       0},
      {"59 minutes ago is the last hour, 62 is not",
       {At(1, "u1", AttemptState::kBurned, 59), At(2, "u2", AttemptState::kBurned, 62)},
       2,
       2,
       1.0,
       1,
       2,
       0,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineFigures f = ComputeFigures(c.attempts, kNow, std::nullopt);
    // Asserted, not just expected, as the next line takes the first station. The cases all use
    // station A, and even one with only a reservation must list it.
    ASSERT_EQ(f.stations.size(), 1u);
    const StationFigures& s = f.stations[0];
    EXPECT_EQ(s.unitsAttempted24h, c.attempted);
    EXPECT_EQ(s.unitsFirstPass24h, c.firstPass);
    // Both sides are optional, so a missing yield and 0.0 compare as different. The yields used,
    // 0, 0.5 and 1, are exact in a double.
    EXPECT_EQ(s.FirstPassYield(), c.yield);
    EXPECT_EQ(s.burnedLastHour, c.burnedLastHour);
    EXPECT_EQ(s.burned24h, c.burned24h);
    EXPECT_EQ(s.failed24h, c.failed24h);
    EXPECT_EQ(s.inDoubt, c.inDoubt);
    EXPECT_EQ(s.reserved, c.reserved);
    // The connected stations were passed as nullopt, meaning not known. That must stay without a
    // value and not turn into false.
    EXPECT_FALSE(s.connected.has_value());
  }
}

TEST(LineFigures, IdleLineHasNoStationsAndEmptyHours) {
  const LineFigures f = ComputeFigures({}, kNow, std::nullopt);
  EXPECT_TRUE(f.stations.empty());
  ASSERT_EQ(f.hours.size(), static_cast<std::size_t>(kThroughputHours));
  for (const HourFigures& h : f.hours) EXPECT_EQ(h.burned + h.failed, 0);
  // The hours are present even without attempts, and the last one starts exactly an hour before
  // now, so they run back from the present moment and not from a full hour.
  EXPECT_EQ(f.hours.back().startMs, kNow - kHourMs);
}

TEST(LineFigures, StationsConnectedAndFailuresNewestFirst) {
  std::vector<LineAttempt> attempts = {At(1, "u1", AttemptState::kFailed, 50, 2003),
                                       At(2, "u2", AttemptState::kFailed, 10, 2007),
                                       At(3, "u3", AttemptState::kBurned, 130)};
  attempts[2].station = "B";
  // With a list given, connected is known for every station: A is in it, B has an attempt but is
  // not in it and so is false, and C appears only because it is in the list.
  const LineFigures f = ComputeFigures(attempts, kNow, std::vector<std::string>{"A", "C"});
  ASSERT_EQ(f.stations.size(), 3u);  // A, B, and C connected without attempts
  EXPECT_EQ(f.stations[0].connected, true);
  EXPECT_EQ(f.stations[1].connected, false);
  EXPECT_EQ(f.stations[2].name, "C");
  EXPECT_EQ(f.stations[2].connected, true);
  EXPECT_EQ(f.stations[0].failuresByCode, (std::map<std::int32_t, int>{{2003, 1}, {2007, 1}}));
  ASSERT_EQ(f.latestFailures.size(), 2u);
  // Attempt 2 failed 10 minutes ago and attempt 1 50 minutes ago, so the later one comes first
  // although it was given second.
  EXPECT_EQ(f.latestFailures[0].id, 2);
  EXPECT_EQ(f.causeTexts.at(2007), "cause 2007");
  // The burn 130 minutes ago in the hour three back, the failures in the
  // last one (10 min) and the one before (50 min: still the last hour).
  EXPECT_EQ(f.hours[kThroughputHours - 1].failed, 2);
  // 130 minutes is two whole hours and ten minutes back, which makes it the third hour from the
  // end. 50 minutes is less than one hour, so that failure shares the last entry with the one of
  // 10 minutes ago.
  EXPECT_EQ(f.hours[kThroughputHours - 3].burned, 1);
  EXPECT_EQ(f.stations[1].medianBurnMs, 1000);
}

TEST(LineFigures, UnitsWithoutIdentityCountOnce) {
  LineAttempt a = At(1, "", AttemptState::kFailed, 5, 2003);
  LineAttempt b = At(2, "", AttemptState::kBurned, 4);
  // Both attempts get the same key, the one of a unit with no identity at all. Were they taken for
  // one unit, the failure would come first and the result would be 1 attempted and 0 first pass;
  // each counted as its own unit gives 2 and 1.
  a.unitKey = b.unitKey = UnitKey(record::UnitIdentity{});
  const StationFigures s = ComputeFigures({a, b}, kNow, std::nullopt).stations[0];
  EXPECT_EQ(s.unitsAttempted24h, 2);
  EXPECT_EQ(s.unitsFirstPass24h, 1);
  // The simulator's name makes the key, not its socket path. For the USB unit below it is the
  // serial number SER, not 1-1 or usb:1:2.
  EXPECT_EQ(UnitKey(record::UnitIdentity{"sim:/x/d1.sock", "", "", "d1"}), "sim:d1");
  EXPECT_EQ(UnitKey(record::UnitIdentity{"usb:1:2", "1-1", "SER", ""}), "serial:SER");
}

}  // namespace
}  // namespace velk::line
