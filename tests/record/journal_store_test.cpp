// The SQLite burn record: reserve, complete, recover, find, export and void
// against a real database file; its layout and upgrade; files it cannot
// open or write. (A second process on the same file: journal_cli_test.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "journal_test_util.h"
#include "void_item_cases.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

class JournalStore : public ::testing::Test {
 protected:
  void SetUp() override { journal_ = OpenJournal(path_); }
  // A new journal object on the same file, as a restarted station has.
  void Reopen() {
    journal_.reset();
    journal_ = OpenJournal(path_);
  }

  TempDir dir_;
  std::string path_ = dir_.File("velkjournal.db");
  std::unique_ptr<BurnJournal> journal_;
};

TEST_F(JournalStore, ReserveThenCompleteIsKeptAcrossARestart) {
  BurnAttempt a = MakeTestAttempt({{"SN", "A001"}, {"MAC", "00:11:22:33:44:55"}});
  ASSERT_EQ(journal_->Reserve(a, nullptr), kJournalOk) << journal_->Detail();
  EXPECT_GT(a.id, 0);
  EXPECT_EQ(a.state, AttemptState::kReserved);
  EXPECT_EQ(a.startTime.size(), 24u) << a.startTime;  // 2024-05-01T08:30:12.345Z

  // Reserved is committed before anything goes to the device.
  Reopen();
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal_->Find("", "A001", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, AttemptState::kReserved);
  EXPECT_TRUE(found[0].endTime.empty());

  Completion done{true, 0, "", true, std::string(64, 'b')};
  ASSERT_EQ(journal_->Complete(a.id, done), kJournalOk) << journal_->Detail();
  Reopen();
  ASSERT_EQ(journal_->Find("MAC", "00:11:22:33:44:55", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  const BurnAttempt& b = found[0];
  EXPECT_EQ(b.state, AttemptState::kBurned);
  EXPECT_GE(b.endTime, b.startTime);
  EXPECT_TRUE(b.verified);
  EXPECT_EQ(b.imageSha256, std::string(64, 'b'));
  EXPECT_EQ(b.station, "station-1");
  EXPECT_EQ(b.operatorLogin, "alice");
  EXPECT_EQ(b.unit.devicePath, "sim:/run/velk/velk0.sock");
  EXPECT_EQ(b.unit.simName, "velk0");
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[0].item, "SN");
  EXPECT_EQ(b.items[1].value, "00:11:22:33:44:55");

  ValueHold hold;
  ASSERT_EQ(FindHold(*journal_, "SN", "A001", hold), kJournalOk);
  EXPECT_TRUE(hold.found);
  EXPECT_EQ(hold.holder.state, AttemptState::kBurned);
  EXPECT_EQ(hold.holder.time, b.endTime);
  ASSERT_EQ(FindHold(*journal_, "MAC", "A001", hold), kJournalOk);
  EXPECT_FALSE(hold.found) << "the value is held for SN, not for MAC";

  // Once completed an attempt stays as it is.
  EXPECT_EQ(journal_->Complete(a.id, Completion{}), kJournalNotReserved);
  EXPECT_EQ(journal_->Complete(a.id + 100, Completion{}), kJournalNotFound);
}

TEST_F(JournalStore, FileIsWalWithTheCurrentLayout) {
  std::string answer;
  ASSERT_EQ(RawSql(path_, "PRAGMA journal_mode", &answer), SQLITE_OK);
  EXPECT_EQ(answer, "wal");
  ASSERT_EQ(RawSql(path_, "PRAGMA user_version", &answer), SQLITE_OK);
  EXPECT_EQ(answer, "3");
}

// A value held by an attempt in each state, reserved again for the same
// item: refused while held, taken once released.
TEST_F(JournalStore, ReserveRefusesAValueHeldForTheSameItem) {
  struct Case {
    const char* name;
    AttemptState holderState;
    bool refused;
    bool completedInDoubt = false;  // a burn that failed after a write, not recovery
  };
  const Case cases[] = {
      {"burned", AttemptState::kBurned, true},     {"in doubt", AttemptState::kInDoubt, true},
      {"reserved", AttemptState::kReserved, true}, {"failed", AttemptState::kFailed, false},
      {"void", AttemptState::kVoid, false},
      {"in doubt after a write", AttemptState::kInDoubt, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string value = "V" + std::to_string(++n);
    BurnAttempt first = MakeTestAttempt({{"SN", value}, {"MAC", "M" + value}});
    ASSERT_EQ(journal_->Reserve(first, nullptr), kJournalOk);
    std::vector<BurnAttempt> ignored;
    switch (c.holderState) {
      case AttemptState::kBurned:
      case AttemptState::kFailed:
        ASSERT_EQ(journal_->Complete(first.id, Ended(c.holderState == AttemptState::kBurned)),
                  kJournalOk);
        break;
      case AttemptState::kInDoubt:
        if (c.completedInDoubt) {
          Completion broke = Ended(false);
          broke.inDoubt = true;
          ASSERT_EQ(journal_->Complete(first.id, broke), kJournalOk);
          ASSERT_EQ(journal_->Find("", value, TimeRange{}, ignored), kJournalOk);
          ASSERT_EQ(ignored.size(), 1u);
          EXPECT_EQ(ignored[0].state, AttemptState::kInDoubt);
          EXPECT_FALSE(ignored[0].doubtTime.empty());
          EXPECT_FALSE(ignored[0].endTime.empty());
        } else {
          ASSERT_EQ(journal_->Recover("station-1", ignored), kJournalOk);
        }
        break;
      case AttemptState::kVoid:
        ASSERT_EQ(journal_->Complete(first.id, Ended(true)), kJournalOk);
        ASSERT_EQ(journal_->Void(VoidRequest{value, "bob", "scrapped"}, nullptr), kJournalOk);
        break;
      case AttemptState::kReserved:
        break;
    }
    const std::size_t before = All(*journal_).size();

    BurnAttempt second = MakeTestAttempt({{"MAC", "other" + value}, {"SN", value}});
    Conflict conflict;
    const int result = journal_->Reserve(second, &conflict);
    if (c.refused) {
      EXPECT_EQ(result, kJournalDuplicate);
      EXPECT_EQ(conflict.item, "SN");
      EXPECT_EQ(conflict.value, value);
      EXPECT_EQ(conflict.attemptId, first.id);
      EXPECT_EQ(conflict.state, c.holderState);
      EXPECT_FALSE(conflict.time.empty());
      EXPECT_EQ(conflict.devicePath, "sim:/run/velk/velk0.sock");
      EXPECT_EQ(All(*journal_).size(), before) << "a refused attempt records nothing";
    } else {
      EXPECT_EQ(result, kJournalOk) << journal_->Detail();
      // Clean up the in-flight reservation for the next case.
      ASSERT_EQ(journal_->Complete(second.id, Ended(false)), kJournalOk);
    }
    if (c.holderState == AttemptState::kReserved) {
      ASSERT_EQ(journal_->Complete(first.id, Ended(false)), kJournalOk);
    }
  }
}

TEST_F(JournalStore, OtherItemsAndEmptyValuesDoNotConflict) {
  Burn(*journal_, MakeTestAttempt({{"SN", "X1"}, {"NOTE", ""}}));
  BurnAttempt other = MakeTestAttempt({{"BOARD", "X1"}, {"NOTE", ""}});
  EXPECT_EQ(journal_->Reserve(other, nullptr), kJournalOk) << journal_->Detail();
  // One burn giving one item the same value twice is refused, too.
  BurnAttempt twice = MakeTestAttempt({{"SN", "X2"}, {"SN", "X2"}});
  Conflict conflict;
  EXPECT_EQ(journal_->Reserve(twice, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.attemptId, 0);
  EXPECT_EQ(All(*journal_).size(), 2u);
}

// A value every unit shares (a counter that does not count) is kept with
// each attempt but held by none: never refused, never voided, in any state.
TEST_F(JournalStore, SharedValuesAreKeptButNeverHeld) {
  auto withBatch = [](const std::string& sn) {
    BurnAttempt a = MakeTestAttempt({{"SN", sn}, {"Batch", "B2024"}});
    a.items[1].shared = true;
    return a;
  };
  Burn(*journal_, withBatch("S1"));
  BurnAttempt inDoubt = withBatch("S2");
  ASSERT_EQ(journal_->Reserve(inDoubt, nullptr), kJournalOk);
  std::vector<BurnAttempt> recovered;
  ASSERT_EQ(journal_->Recover("station-1", recovered), kJournalOk);
  BurnAttempt third = withBatch("S3");
  EXPECT_EQ(journal_->Reserve(third, nullptr), kJournalOk) << journal_->Detail();
  EXPECT_EQ(journal_->Void(VoidRequest{"B2024", "bob", "batch"}, nullptr), kJournalNotFound);

  const auto all = All(*journal_);
  ASSERT_EQ(all.size(), 3u);
  for (const BurnAttempt& a : all) {
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_FALSE(a.items[0].shared);
    EXPECT_TRUE(a.items[1].shared);
    EXPECT_EQ(a.items[1].value, "B2024");
  }
  // The item's own values stay held as ever.
  BurnAttempt again = withBatch("S1");
  EXPECT_EQ(journal_->Reserve(again, nullptr), kJournalDuplicate);

  // A value a counting burn holds is refused to a shared one of the same
  // item too (a counter set back by hand, then unticked).
  BurnAttempt unticked = withBatch("S9");
  unticked.items[0].value = "S1";
  unticked.items[0].shared = true;
  Conflict conflict;
  EXPECT_EQ(journal_->Reserve(unticked, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.value, "S1");
  EXPECT_EQ(conflict.state, AttemptState::kBurned);
  ValueHold hold;
  ASSERT_EQ(FindHold(*journal_, "Batch", "B2024", hold), kJournalOk);
  EXPECT_FALSE(hold.found) << "a shared value is held by nobody";
}

// The journal belongs to its station folder: a station whose host was
// renamed or replaced recovers what the old name left reserved.
TEST_F(JournalStore, RecoverPutsEveryReservedAttemptInDoubtOnceWhateverHostWroteIt) {
  BurnAttempt a = MakeTestAttempt({{"SN", "R1"}});
  BurnAttempt b = MakeTestAttempt({{"SN", "R2"}});
  BurnAttempt elsewhere = MakeTestAttempt({{"SN", "R3"}}, "station-2");
  ASSERT_EQ(journal_->Reserve(a, nullptr), kJournalOk);
  Burn(*journal_, MakeTestAttempt({{"SN", "R0"}}));
  ASSERT_EQ(journal_->Reserve(b, nullptr), kJournalOk);
  ASSERT_EQ(journal_->Reserve(elsewhere, nullptr), kJournalOk);

  Reopen();  // the station was killed and starts again
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(journal_->Recover("station-1", inDoubt), kJournalOk) << journal_->Detail();
  ASSERT_EQ(inDoubt.size(), 3u);
  EXPECT_EQ(inDoubt[0].id, a.id);
  EXPECT_EQ(inDoubt[1].id, b.id);
  EXPECT_EQ(inDoubt[2].id, elsewhere.id);
  for (const BurnAttempt& d : inDoubt) {
    EXPECT_EQ(d.state, AttemptState::kInDoubt);
    EXPECT_FALSE(d.doubtTime.empty());
    EXPECT_EQ(d.items.size(), 1u);
  }
  // The late completion of an attempt in doubt changes nothing.
  EXPECT_EQ(journal_->Complete(a.id, Ended(true)), kJournalNotReserved);

  ASSERT_EQ(journal_->Recover("station-1", inDoubt), kJournalOk);
  EXPECT_TRUE(inDoubt.empty());
  // The old name's value can be released once the unit is checked.
  EXPECT_EQ(journal_->Void(VoidRequest{"R3", "bob", "unit checked"}, nullptr), kJournalOk);
}

TEST_F(JournalStore, VoidReleasesTheWholeAttemptAndKeepsBothRecords) {
  const std::int64_t first = Burn(*journal_, MakeTestAttempt({{"SN", "W1"}, {"MAC", "MW1"}}));
  std::vector<BurnAttempt> voided;
  ASSERT_EQ(journal_->Void(VoidRequest{"W1", "bob", "board scrapped, 返修"}, &voided), kJournalOk)
      << journal_->Detail();
  ASSERT_EQ(voided.size(), 1u);
  EXPECT_EQ(voided[0].id, first);
  EXPECT_EQ(voided[0].state, AttemptState::kVoid);
  EXPECT_EQ(voided[0].voidedFrom, AttemptState::kBurned);
  EXPECT_EQ(voided[0].voidBy, "bob");
  EXPECT_EQ(voided[0].voidReason, "board scrapped, 返修");
  EXPECT_FALSE(voided[0].voidTime.empty());

  // Both values of the unit are free again; the old record stays.
  const std::int64_t again = Burn(*journal_, MakeTestAttempt({{"SN", "W1"}, {"MAC", "MW1"}}));
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal_->Find("SN", "W1", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].state, AttemptState::kVoid);
  EXPECT_EQ(found[1].id, again);
  EXPECT_EQ(found[1].state, AttemptState::kBurned);
}

TEST_F(JournalStore, VoidOfAValueInDoubtFreesIt) {
  BurnAttempt a = MakeTestAttempt({{"SN", "D1"}});
  ASSERT_EQ(journal_->Reserve(a, nullptr), kJournalOk);
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(journal_->Recover("station-1", inDoubt), kJournalOk);
  std::vector<BurnAttempt> voided;
  ASSERT_EQ(journal_->Void(VoidRequest{"D1", "bob", "unit checked: empty"}, &voided), kJournalOk);
  ASSERT_EQ(voided.size(), 1u);
  EXPECT_EQ(voided[0].voidedFrom, AttemptState::kInDoubt);
  ValueHold hold;
  ASSERT_EQ(FindHold(*journal_, "SN", "D1", hold), kJournalOk);
  EXPECT_FALSE(hold.found);
}

TEST_F(JournalStore, VoidRefusals) {
  BurnAttempt running = MakeTestAttempt({{"SN", "P1"}});
  ASSERT_EQ(journal_->Reserve(running, nullptr), kJournalOk);
  Burn(*journal_, MakeTestAttempt({{"SN", "F1"}}), false);
  struct Case {
    VoidRequest request;
    int result;
  };
  const Case cases[] = {
      {{"P1", "bob", "why"}, kJournalInProgress},  // a burn may still be running
      {{"F1", "bob", "why"}, kJournalNotFound},    // failed: nothing to release
      {{"nope", "bob", "why"}, kJournalNotFound}, {{"P1", "bob", "  "}, kJournalBadArgument},
      {{"", "bob", "why"}, kJournalBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.value + "/" + c.request.reason);
    EXPECT_EQ(journal_->Void(c.request, nullptr), c.result);
    EXPECT_FALSE(journal_->Detail().empty());
  }
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal_->Find("", "P1", TimeRange{}, found), kJournalOk);
  EXPECT_EQ(found.at(0).state, AttemptState::kReserved);
}

TEST_F(JournalStore, VoidTakesTheNamedItemAndRefusesAValueOfSeveralItems) {
  CheckVoidByItem(*journal_);
}

// What the supervisor is shown: every attempt in doubt or still reserved,
// of any station, oldest first; nothing settled.
TEST_F(JournalStore, UnsettledListsAttemptsInDoubtAndStillReserved) {
  std::vector<BurnAttempt> unsettled = {BurnAttempt{}};
  ASSERT_EQ(journal_->Unsettled(unsettled), kJournalOk) << journal_->Detail();
  EXPECT_TRUE(unsettled.empty());

  BurnAttempt lost = MakeTestAttempt({{"SN", "U1"}});
  ASSERT_EQ(journal_->Reserve(lost, nullptr), kJournalOk);
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(journal_->Recover("station-1", inDoubt), kJournalOk);
  Burn(*journal_, MakeTestAttempt({{"SN", "U2"}}));
  Burn(*journal_, MakeTestAttempt({{"SN", "U3"}}), false);
  Burn(*journal_, MakeTestAttempt({{"SN", "U4"}}));
  ASSERT_EQ(journal_->Void(VoidRequest{"U4", "bob", "scrapped"}, nullptr), kJournalOk);
  BurnAttempt running = MakeTestAttempt({{"SN", "U5"}}, "station-2");
  ASSERT_EQ(journal_->Reserve(running, nullptr), kJournalOk);

  ASSERT_EQ(journal_->Unsettled(unsettled), kJournalOk) << journal_->Detail();
  ASSERT_EQ(unsettled.size(), 2u);
  EXPECT_EQ(unsettled[0].id, lost.id);
  EXPECT_EQ(unsettled[0].state, AttemptState::kInDoubt);
  EXPECT_EQ(unsettled[0].items.at(0).value, "U1");
  EXPECT_EQ(unsettled[1].id, running.id);
  EXPECT_EQ(unsettled[1].state, AttemptState::kReserved);
  EXPECT_EQ(unsettled[1].station, "station-2");
}

TEST_F(JournalStore, FindAndExportKeepToTheTimeRange) {
  // One value under three items, so that every attempt holds it.
  Burn(*journal_, MakeTestAttempt({{"SN", "T"}}, "s", "2024-05-01T08:00:00.000Z"));
  Burn(*journal_, MakeTestAttempt({{"BOARD", "T"}}, "s", "2024-05-02T08:00:00.000Z"));
  Burn(*journal_, MakeTestAttempt({{"CASE", "T"}}, "s", "2024-05-03T08:00:00.000Z"));
  struct Case {
    TimeRange range;
    std::size_t count;
  };
  const Case cases[] = {
      {{}, 3},
      {{"2024-05-02T00:00:00.000Z", ""}, 2},
      {{"", "2024-05-02T08:00:00.000Z"}, 2},
      {{"2024-05-02T00:00:00.000Z", "2024-05-02T23:59:59.999Z"}, 1},
      {{"2024-06-01T00:00:00.000Z", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.since + ".." + c.range.until);
    std::vector<BurnAttempt> found;
    ASSERT_EQ(journal_->Find("", "T", c.range, found), kJournalOk);
    EXPECT_EQ(found.size(), c.count);
    std::size_t exported = 0;
    ASSERT_EQ(journal_->Export(c.range, [&](const BurnAttempt&) { return ++exported, kJournalOk; }),
              kJournalOk);
    EXPECT_EQ(exported, c.count);
  }
  // A sink's failure stops the export and comes back.
  EXPECT_EQ(journal_->Export(TimeRange{}, [](const BurnAttempt&) { return kJournalExportFailed; }),
            kJournalExportFailed);
}

// A database file as the first released layout wrote it.
constexpr const char* kLayout1 = R"sql(
CREATE TABLE attempt (
  id INTEGER PRIMARY KEY,
  state TEXT NOT NULL CHECK (state IN ('reserved', 'burned', 'failed', 'in-doubt', 'void')),
  start_time TEXT NOT NULL, end_time TEXT, station TEXT NOT NULL, operator TEXT NOT NULL,
  device_path TEXT NOT NULL, usb_port TEXT, usb_serial TEXT, sim_name TEXT,
  source_mode INTEGER NOT NULL, image_sha256 TEXT, result_code INTEGER, result_text TEXT,
  verified INTEGER NOT NULL DEFAULT 0, doubt_time TEXT, void_by TEXT, void_time TEXT,
  void_reason TEXT, void_from TEXT);
CREATE TABLE attempt_value (
  attempt_id INTEGER NOT NULL REFERENCES attempt (id), position INTEGER NOT NULL,
  item TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (attempt_id, position));
CREATE INDEX attempt_value_by_value ON attempt_value (value, item);
CREATE INDEX attempt_by_start ON attempt (start_time);
CREATE INDEX attempt_by_state ON attempt (state, station);
INSERT INTO attempt (id, state, start_time, end_time, station, operator, device_path,
                     source_mode, result_code, verified)
  VALUES (1, 'burned', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:05.000Z', 'old', 'op',
          'usb:1:4', 0, 0, 1),
         (2, 'failed', '2024-01-02T00:00:00.000Z', '2024-01-02T00:00:05.000Z', 'old', 'op',
          'usb:1:4', 0, 1301, 0);
INSERT INTO attempt_value VALUES (1, 0, 'SN', 'OLD1'), (2, 0, 'SN', 'OLD2');
PRAGMA user_version = 1;
)sql";

TEST(JournalLayout, AnOlderLayoutIsUpgradedWithItsRecords) {
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  ASSERT_EQ(RawSql(path, kLayout1), SQLITE_OK);
  auto journal = OpenJournal(path);
  ASSERT_NE(journal, nullptr);
  std::string version;
  ASSERT_EQ(RawSql(path, "PRAGMA user_version", &version), SQLITE_OK);
  EXPECT_EQ(version, "3");
  ASSERT_EQ(All(*journal).size(), 2u);

  // What the old file recorded as burned stays taken; the failed one is free.
  BurnAttempt again = MakeTestAttempt({{"SN", "OLD1"}});
  Conflict conflict;
  EXPECT_EQ(journal->Reserve(again, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.attemptId, 1);
  BurnAttempt retry = MakeTestAttempt({{"SN", "OLD2"}});
  EXPECT_EQ(journal->Reserve(retry, nullptr), kJournalOk) << journal->Detail();
}

TEST(JournalLayout, ANewerLayoutIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  ASSERT_EQ(RawSql(path, "CREATE TABLE future (x); PRAGMA user_version = 7;"), SQLITE_OK);
  std::unique_ptr<BurnJournal> journal;
  std::string detail;
  EXPECT_EQ(OpenSqliteJournal(path, SqliteOptions{}, journal, detail), kJournalNewerSchema);
  EXPECT_EQ(journal, nullptr);
  EXPECT_NE(detail.find("7"), std::string::npos) << detail;
  std::string version;
  ASSERT_EQ(RawSql(path, "PRAGMA user_version", &version), SQLITE_OK);
  EXPECT_EQ(version, "7");
}

TEST(JournalOpen, FilesThatCannotBeOpenedAreReported) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("folder.db"));
  dir.Write("text.db", std::string(4096, 'x'));
  struct Case {
    const char* name;
    std::string path;
    bool create;
    int result;
  };
  const Case cases[] = {
      {"missing folder", dir.File("no/such/velkjournal.db"), true, kJournalCannotOpen},
      {"a folder", dir.File("folder.db"), true, kJournalCannotOpen},
      {"not a database", dir.File("text.db"), true, kJournalCannotOpen},
      {"missing, not created", dir.File("absent.db"), false, kJournalCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<BurnJournal> journal;
    std::string detail;
    SqliteOptions options;
    options.create = c.create;
    EXPECT_EQ(OpenSqliteJournal(c.path, options, journal, detail), c.result);
    EXPECT_EQ(journal, nullptr);
    EXPECT_NE(detail.find(c.path), std::string::npos) << detail;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("absent.db")));
}

// Runs f in a child process and returns its exit status (f's result). The
// caller holds no connection to the database when it forks: SQLite's lock
// bookkeeping must not be carried across fork.
template <typename F>
int InChild(F f) {
  const pid_t pid = fork();
  if (pid == 0) _exit(f());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

// A disk that takes no more bytes: the file size limit stands in for it
// (permissions would not stop the root user the tests may run as).
TEST(JournalOpen, ADatabaseThatCannotBeWrittenIsReportedAndStaysSound) {
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  { Burn(*OpenJournal(path), MakeTestAttempt({{"SN", "FULL0"}})); }
  const int child = InChild([&path] {
    auto journal = OpenJournal(path);
    if (journal == nullptr) return 1;
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      0, 0
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    BurnAttempt a = MakeTestAttempt({{"SN", "FULL1"}});
    const int reserved = journal->Reserve(a, nullptr);
    const bool said = !journal->Detail().empty();
    return reserved == kJournalCannotWrite && said ? 0 : 2;
  });
  EXPECT_EQ(child, 0);
  // The failed write left nothing behind and the file works on.
  auto journal = OpenJournal(path);
  ASSERT_NE(journal, nullptr);
  EXPECT_EQ(All(*journal).size(), 1u);
  BurnAttempt a = MakeTestAttempt({{"SN", "FULL1"}});
  EXPECT_EQ(journal->Reserve(a, nullptr), kJournalOk) << journal->Detail();
}

}  // namespace
}  // namespace velk::record::test
