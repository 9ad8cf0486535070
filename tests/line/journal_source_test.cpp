// The local journal read as the line view reads it: read only, beside a
// station that has it open, and never created or changed.
#include "line/journal_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "record/journal_time.h"
#include "tests/record/journal_test_util.h"
#include "tests/support/temp_dir.h"

namespace velk::line {
namespace {

using record::AttemptState;
using record::BurnAttempt;
using namespace record::test;

// Read in binary mode so that two readings can be compared byte for byte.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(JournalSource, ReadsWhatTheStationRecordedWithoutChangingIt) {
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  auto journal = OpenJournal(path);
  ASSERT_TRUE(journal);
  Burn(*journal, MakeTestAttempt({{"SN", "SN1"}}));
  BurnAttempt second = MakeTestAttempt({{"SN", "SN2"}});
  second.unit.simName = "velk1";
  // The false makes this burn end as a failure, read back below with code 1301.
  Burn(*journal, second, false);
  // Only the serial number changes; the unit stays velk1. The record so holds a failure and then a
  // burn of the same unit, which must not count as a first pass.
  second.items[0].value = "SN3";
  Burn(*journal, second);
  BurnAttempt running = MakeTestAttempt({{"SN", "SN4"}});
  running.unit.simName = "velk2";
  // Reserved and never finished, as a burn still running would be.
  ASSERT_EQ(journal->Reserve(running, nullptr), record::kJournalOk);
  BurnAttempt old = MakeTestAttempt({{"SN", "SN0"}}, "station-1", "2020-01-01T00:00:00.000Z");
  old.unit.simName = "velk9";
  Burn(*journal, old);

  // Taken after the station's last write, while its journal is still open, so a difference
  // afterwards could only come from the reading.
  const std::string before = Bytes(path);
  std::int64_t now = 0;
  ASSERT_TRUE(record::UtcMilliseconds(record::NowUtc(), now));
  RecordRead read;
  std::string detail;
  ASSERT_EQ(ReadJournal(path, now - kDayMs, read, detail), record::kJournalOk) << detail;
  EXPECT_EQ(Bytes(path), before);
  // The burn of 2020 is left out, the reserved one is read.
  ASSERT_EQ(read.attempts.size(), 4u);
  EXPECT_EQ(read.attempts[3].state, AttemptState::kReserved);
  EXPECT_EQ(read.attempts[1].unitKey, "sim:velk1");
  EXPECT_EQ(read.attempts[1].resultCode, 1301);

  // Burned are the first attempt and SN3, failed is SN2. Two units were attempted: the first
  // attempt's, which passed at once, and velk1, which failed first. velk2 has only a reservation
  // and is not counted as attempted.
  const StationFigures s = ComputeFigures(read.attempts, now + 1000, std::nullopt).stations[0];
  EXPECT_EQ(s.burned24h, 2);
  EXPECT_EQ(s.failed24h, 1);
  EXPECT_EQ(s.reserved, 1);
  EXPECT_EQ(s.unitsAttempted24h, 2);
  EXPECT_EQ(s.unitsFirstPass24h, 1);

  // The totals count the whole record, 2020 included.
  std::int64_t burned = 0, all = 0;
  for (const AttemptCount& c : read.totals) {
    all += c.count;
    if (c.state == AttemptState::kBurned) burned += c.count;
  }
  // Three burned are the first attempt, SN3 and the one of 2020; the failure and the reservation
  // make five. The start time given to ReadJournal limits the attempts but not these totals.
  EXPECT_EQ(burned, 3);
  EXPECT_EQ(all, 5);
}

TEST(JournalSource, MissingOrForeignFileIsNotCreatedNorRead) {
  TempDir dir;
  RecordRead read;
  std::string detail;
  const std::string missing = dir.File("velkjournal.db");
  // Opening must fail rather than make an empty database, as SQLite does when allowed to create.
  // The detail names the path, so the reader learns which file was not found.
  EXPECT_EQ(ReadJournal(missing, 0, read, detail), record::kJournalCannotOpen);
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_NE(detail.find(missing), std::string::npos);
  const std::string text = dir.Write("notes.db", "not a database at all, but long enough to look");
  // The exact code is left open; what matters is that a file that is no journal gives an error and
  // no attempts.
  EXPECT_NE(ReadJournal(text, 0, read, detail), record::kJournalOk);
  EXPECT_TRUE(read.attempts.empty());
}

}  // namespace
}  // namespace velk::line
