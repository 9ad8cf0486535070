// The completions a station could not write while the server was away:
// the spool file they are kept in (refused as a whole when cut short,
// garbled or not this station's), and a later run writing them before its
// recovery could put the burned units in doubt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "pool_test_util.h"
#include "record/pool_spool.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

std::vector<KeptCompletion> TwoKept() {
  Completion burned{true, 0, "done", true, std::string(64, 'a')};
  Completion doubt{false, 1160, "write failed\nat sector 8 % 100", false, ""};
  doubt.inDoubt = true;
  return {
      KeptCompletion{17, burned, "2026-01-02T03:04:05.678Z", "SN:SN-0001 MAC:00:11:22:33:44:55"},
      KeptCompletion{18, doubt, "2026-01-02T03:04:06.000Z", ""}};
}

TEST(PoolSpoolFile, ReadsBackWhatItWroteAndRefusesAnyOtherFileWhole) {
  const std::string whole = SpoolText("line 1 站", TwoKept());
  std::string station;
  std::vector<KeptCompletion> kept;
  std::string why;
  ASSERT_EQ(ReadSpoolText(whole, station, kept, why), kJournalOk) << why;
  EXPECT_EQ(station, "line 1 站");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].id, 17);
  EXPECT_TRUE(kept[0].completion.burned);
  EXPECT_TRUE(kept[0].completion.verified);
  EXPECT_EQ(kept[0].completion.imageSha256, std::string(64, 'a'));
  EXPECT_EQ(kept[0].values, "SN:SN-0001 MAC:00:11:22:33:44:55");
  EXPECT_EQ(kept[1].completion.resultCode, 1160);
  EXPECT_EQ(kept[1].completion.resultText, "write failed\nat sector 8 % 100");
  EXPECT_TRUE(kept[1].completion.inDoubt);
  EXPECT_EQ(kept[1].endTime, "2026-01-02T03:04:06.000Z");

  std::string garbled = whole;
  garbled[garbled.find("SN-0001") + 3] = 'X';
  std::string flipped = whole;
  flipped[flipped.find(" 110 ") + 1] = '0';  // burned becomes failed
  const std::pair<const char*, std::string> bad[] = {
      {"empty", ""},
      {"cut after its header", whole.substr(0, whole.find('\n') + 1)},
      {"cut inside a line", whole.substr(0, whole.size() / 2)},
      {"cut before its last line break", whole.substr(0, whole.size() - 1)},
      {"a value garbled", garbled},
      {"a state flipped", flipped},
      {"a line added", whole.substr(0, whole.rfind("end ")) + "c 99 100 0 =t = = =\n" +
                           whole.substr(whole.rfind("end "))},
      {"binary", std::string("\0\xff\n\x01", 4)},
      {"only an end line", "end 0 0000000000000000\n"},
      {"a huge count", whole.substr(0, whole.rfind("end ")) + "end 99999999999999999999999 0\n"},
  };
  for (const auto& [name, text] : bad) {
    EXPECT_EQ(ReadSpoolText(text, station, kept, why), kJournalDamaged) << name;
    EXPECT_TRUE(kept.empty()) << name;
    EXPECT_FALSE(why.empty()) << name;
  }
}

// Files whose end line matches (as anyone may write one) but whose lines
// are not the station's making: each is refused whole, none read in part.
TEST(PoolSpoolFile, RefusesLinesItCannotReadEvenWithAMatchingChecksum) {
  const auto file = [](const std::string& line) {
    const std::string body = "VelkSN pool pending completions 1\nstation =st\n" + line + "\n";
    return body + "end 1 " + SpoolChecksum(body) + "\n";
  };
  std::string station;
  std::vector<KeptCompletion> kept;
  std::string why;
  ASSERT_EQ(ReadSpoolText(file("c 5 100 0 =t = = ="), station, kept, why), kJournalOk) << why;
  const char* lines[] = {
      "c 0 100 0 =t = = =",            // no attempt 0
      "c -5 100 0 =t = = =",           // nor a negative one
      "c 5 102 0 =t = = =",            // a flag that is no flag
      "c 5 10 0 =t = = =",             // a flag missing
      "c 5 100 x =t = = =",            // a code that is no number
      "c 5 100 99999999999 =t = = =",  // a code out of range
      "c 5 100 0 = = = =",             // no end time
      "c 5 100 0 =t =abc = =",         // no SHA-256
      "c 5 100 0 =t = =%zz =",         // a bad escape
      "c 5 100 0 =t = = =%4",          // an escape cut short
      "c 5 100 0 =t = =",              // a field missing
      "c 5 100 0 =t = = = =",          // a field too many
      "c 5 100 0 =t = = x",            // a text field without its mark
      "c  5 100 0 =t = = =",           // two spaces
      "x 5 100 0 =t = = =",            // not a completion
  };
  for (const char* line : lines) {
    EXPECT_EQ(ReadSpoolText(file(line), station, kept, why), kJournalDamaged) << line;
    EXPECT_TRUE(kept.empty()) << line;
  }
  EXPECT_EQ(ReadSpoolText(file(std::string("c 5 100 0 =t = = =") + std::string(20000, 'v')),
                          station, kept, why),
            kJournalDamaged)
      << "a field longer than any the station writes";
}

// What a PoolTest reaches the server through, as a station with a spool.
class PoolSpool : public PoolTest {
 protected:
  PoolSession Session(const std::string& station) const {
    return PoolSession{station, 0, folder_.File(kPoolSpoolFileName)};
  }
  std::unique_ptr<PoolJournal> OpenStation(const std::string& station) {
    std::unique_ptr<PoolJournal> pool;
    std::string detail;
    EXPECT_EQ(OpenPoolJournal("", Session(station), pool, detail), kJournalOk) << detail;
    return pool;
  }
  AttemptState StateOf(std::int64_t id) {
    AttemptState state = AttemptState::kVoid;
    PgAdmin admin;  // the fixture's may have lost its connection to a restart
    StateFromName(admin.Sql("SELECT state FROM velk.attempt WHERE id = " + std::to_string(id)),
                  state);
    return state;
  }
  bool SpoolExists() const { return std::filesystem::exists(folder_.File(kPoolSpoolFileName)); }

  TempDir folder_;
};

TEST_F(PoolSpool, ACompletionKeptWhenTheServerWentAwayIsWrittenByTheNextRunBeforeItsRecovery) {
  Import("SN", Numbered("SN", 5));
  BurnAttempt burned = PoolAttempt("st1", {"SN"});
  {
    auto station = OpenStation("st1");
    ASSERT_NE(station, nullptr);
    ASSERT_EQ(station->Reserve(burned, nullptr), kJournalOk) << station->Detail();
    ASSERT_TRUE(ServerCtl("stop"));
    EXPECT_EQ(station->Complete(burned.id, Burned()), kJournalUnreachable);
    EXPECT_NE(station->Detail().find(folder_.File(kPoolSpoolFileName)), std::string::npos)
        << station->Detail();
    EXPECT_TRUE(station->KeptInSpool());
    ASSERT_EQ(station->KeptCompletions().size(), 1u);
    EXPECT_EQ(station->KeptCompletions()[0].values, "SN:SN-0001");
    EXPECT_NE(station->WriteKept(), kJournalOk);
    // The station closes with the server still away.
  }
  ASSERT_TRUE(SpoolExists());
  ASSERT_TRUE(ServerCtl("start"));

  auto again = OpenStation("st1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->PendingCompletions(), 0u);
  EXPECT_FALSE(SpoolExists());
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(again->Recover("st1", inDoubt), kJournalOk) << again->Detail();
  EXPECT_TRUE(inDoubt.empty());
  EXPECT_EQ(StateOf(burned.id), AttemptState::kBurned);
  EXPECT_EQ(Counts("SN").burned, 1);
  EXPECT_EQ(Counts("SN").inDoubt, 0);
}

TEST_F(PoolSpool, ASpoolFileCompletesOnlyTheStationsOwnAttempts) {
  Import("SN", Numbered("SN", 5));
  BurnAttempt mine = PoolAttempt("st1", {"SN"});
  BurnAttempt theirs = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool_->Reserve(mine, nullptr), kJournalOk);
  ASSERT_EQ(pool_->Reserve(theirs, nullptr), kJournalOk);
  const std::string text =
      SpoolText("st1", {KeptCompletion{theirs.id, Burned(), "2026-01-02T03:04:05.678Z", ""},
                        KeptCompletion{mine.id, Burned(), "2026-01-02T03:04:05.678Z", ""}});
  std::ofstream(folder_.File(kPoolSpoolFileName), std::ios::binary) << text;

  auto station = OpenStation("st1");
  ASSERT_NE(station, nullptr);
  EXPECT_EQ(StateOf(mine.id), AttemptState::kBurned);
  EXPECT_EQ(StateOf(theirs.id), AttemptState::kReserved);
  EXPECT_EQ(station->PendingCompletions(), 0u);
  EXPECT_FALSE(SpoolExists());
}

TEST_F(PoolSpool, ADamagedOrForeignSpoolIsSetAsideAndItsAttemptsGoInDoubt) {
  Import("SN", Numbered("SN", 5));
  BurnAttempt left = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool_->Reserve(left, nullptr), kJournalOk);
  const std::string whole =
      SpoolText("st1", {KeptCompletion{left.id, Burned(), "2026-01-02T03:04:05.678Z", ""}});
  const std::pair<const char*, std::string> cases[] = {
      {"cut short", whole.substr(0, whole.size() - 10)},
      {"of another station",
       SpoolText("st9", {KeptCompletion{left.id, Burned(), "2026-01-02T03:04:05.678Z", ""}})},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(folder_.File(kPoolSpoolFileName), std::ios::binary) << text;
    auto station = OpenStation("st1");
    ASSERT_NE(station, nullptr);
    const std::string report = station->TakeSpoolReport();
    EXPECT_NE(report.find(folder_.File(kPoolSpoolFileName) + ".damaged"), std::string::npos)
        << report;
    EXPECT_TRUE(station->TakeSpoolReport().empty()) << "said once";
    EXPECT_FALSE(SpoolExists());
    EXPECT_TRUE(std::filesystem::exists(folder_.File(kPoolSpoolFileName) + ".damaged"));
    EXPECT_EQ(StateOf(left.id), AttemptState::kReserved);
  }
  // Each damaged spool is kept: the second is set aside beside the first,
  // never over it.
  const auto read = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(folder_.File(kPoolSpoolFileName) + ".damaged"), cases[0].second);
  EXPECT_EQ(read(folder_.File(kPoolSpoolFileName) + ".damaged.2"), cases[1].second);
  auto station = OpenStation("st1");
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(station->Recover("st1", inDoubt), kJournalOk);
  ASSERT_EQ(inDoubt.size(), 1u);
  EXPECT_EQ(inDoubt[0].id, left.id);
}

}  // namespace
}  // namespace velk::record::test
