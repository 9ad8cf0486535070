// The SQLite burn record against a real database file: the contract every
// store keeps (journal_contract.h), and what only the file has: its layout
// and upgrade, recovery whatever host wrote the file, files it cannot open
// or write. (A second process on the same file: journal_cli_test.)
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <utility>

#include "journal_contract.h"
#include "record/csv_export.h"
#include "journal_test_util.h"
#include "platform/codepage.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "record/sqlite/sqlite_schema.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace velk::record::test {
namespace {

// The SQLite journal as a store of the contract: a file in a folder of
// its own, opened again for each Open().
struct SqliteStore {
  TempDir dir;
  std::string path = dir.File("velkjournal.db");
  std::unique_ptr<BurnJournal> Open() { return OpenJournal(path); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(JournalStoreSqlite, JournalStore, SqliteStore);

class SqliteFile : public ::testing::Test {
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

TEST_F(SqliteFile, FileIsWalWithTheCurrentLayout) {
  std::string answer;
  ASSERT_EQ(RawSql(path_, "PRAGMA journal_mode", &answer), SQLITE_OK);
  EXPECT_EQ(answer, "wal");
  ASSERT_EQ(RawSql(path_, "PRAGMA user_version", &answer), SQLITE_OK);
  EXPECT_EQ(answer, std::to_string(velk::record::kSchemaVersion));
}

// The journal belongs to its station folder: a station whose host was
// renamed or replaced recovers what the old name left reserved.
TEST_F(SqliteFile, RecoverPutsEveryReservedAttemptInDoubtOnceWhateverHostWroteIt) {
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

// A gang's attempts each keep the slot their unit sat in; a station of one
// unit keeps none.
TEST_F(SqliteFile, AnAttemptKeepsItsSlot) {
  BurnAttempt inSlot = MakeTestAttempt({{"SN", "G1"}});
  inSlot.unit.slot = "A1";
  ASSERT_EQ(journal_->Reserve(inSlot, nullptr), kJournalOk);
  BurnAttempt alone = MakeTestAttempt({{"SN", "G2"}});
  ASSERT_EQ(journal_->Reserve(alone, nullptr), kJournalOk);
  Reopen();
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal_->Find("SN", "G1", {}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].unit.slot, "A1");
  ASSERT_EQ(journal_->Find("SN", "G2", {}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].unit.slot, "");
}

// A method table of SQLite's file layer and its copy with the sync counted.
struct CountedMethods {
  const sqlite3_io_methods* real = nullptr;
  sqlite3_io_methods counted{};
};

// Counts the syncs of every file SQLite opens through it: the system's
// own file system layer with its sync call counted. Made the default while
// it lives, so that journals opened meanwhile use it.
class SyncCounter {
 public:
  SyncCounter() {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "velk-sync-counter";
    vfs_.xOpen = Open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~SyncCounter() {
    sqlite3_vfs_register(real_, 1);
    sqlite3_vfs_unregister(&vfs_);
  }
  SyncCounter(const SyncCounter&) = delete;
  SyncCounter& operator=(const SyncCounter&) = delete;

  int Take() { return std::exchange(syncs_, 0); }

 private:
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    const int rc = real_->xOpen(real_, name, file, flags, outFlags);
    if (rc != SQLITE_OK || file->pMethods == nullptr) return rc;
    // Files of different kinds come with different method tables; each
    // gets a copy with its sync counted.
    for (CountedMethods& m : methods_) {
      if (m.real == nullptr) {
        m.real = file->pMethods;
        m.counted = *m.real;
        m.counted.xSync = Sync;
      }
      if (m.real == file->pMethods) {
        file->pMethods = &m.counted;
        return rc;
      }
    }
    ADD_FAILURE() << "more kinds of file than the counter knows";
    return rc;
  }
  static int Sync(sqlite3_file* file, int flags) {
    ++syncs_;
    for (const CountedMethods& m : methods_) {
      if (file->pMethods == &m.counted) return m.real->xSync(file, flags);
    }
    return SQLITE_IOERR_FSYNC;
  }

  static inline sqlite3_vfs* real_ = nullptr;
  static inline CountedMethods methods_[4];
  static inline int syncs_ = 0;
  sqlite3_vfs vfs_{};
};

// The reservation is on the disk before the unit is written; the completion
// is not waited for: lost to a power cut, it leaves the attempt reserved,
// which the next start puts in doubt. The next reservation takes it along.
TEST(JournalSync, AReservationWaitsForTheDiskACompletionDoesNot) {
  SyncCounter counter;
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  std::unique_ptr<BurnJournal> journal = OpenJournal(path);
  ASSERT_NE(journal, nullptr);
  for (const char* value : {"S1", "S2"}) {
    SCOPED_TRACE(value);
    BurnAttempt attempt = MakeTestAttempt({{"SN", value}});
    counter.Take();
    ASSERT_EQ(journal->Reserve(attempt, nullptr), kJournalOk) << journal->Detail();
    EXPECT_GE(counter.Take(), 1);
    ASSERT_EQ(journal->Complete(attempt.id, Ended(true)), kJournalOk) << journal->Detail();
    EXPECT_EQ(counter.Take(), 0);
  }
  // Seen by another connection, and by the same one after a close.
  std::string state;
  ASSERT_EQ(RawSql(path, "SELECT group_concat(state) FROM attempt", &state), SQLITE_OK);
  EXPECT_EQ(state, "burned,burned");
  journal.reset();
  ASSERT_EQ(RawSql(path, "SELECT count(*) FROM attempt WHERE state = 'burned'", &state), SQLITE_OK);
  EXPECT_EQ(state, "2");
}

TEST(JournalLayout, AnOlderLayoutIsUpgradedWithItsRecords) {
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  ASSERT_EQ(RawSql(path, kLayout1), SQLITE_OK);
  auto journal = OpenJournal(path);
  ASSERT_NE(journal, nullptr);
  std::string version;
  ASSERT_EQ(RawSql(path, "PRAGMA user_version", &version), SQLITE_OK);
  EXPECT_EQ(version, std::to_string(velk::record::kSchemaVersion));
  ASSERT_EQ(All(*journal).size(), 2u);

  // What the old file recorded as burned stays taken; the failed one is free.
  BurnAttempt again = MakeTestAttempt({{"SN", "OLD1"}});
  Conflict conflict;
  EXPECT_EQ(journal->Reserve(again, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.attemptId, 1);
  BurnAttempt retry = MakeTestAttempt({{"SN", "OLD2"}});
  EXPECT_EQ(journal->Reserve(retry, nullptr), kJournalOk) << journal->Detail();
}

// A MAC item's value as a station records it.
ItemValue Mac(const std::string& value) { return ItemValue{"MAC", value, false, false, "mac"}; }

BurnAttempt WithValues(std::vector<ItemValue> values) {
  BurnAttempt a = MakeTestAttempt({});
  a.items = std::move(values);
  return a;
}

// One MAC is one value whatever its spelling: held, found and voided in
// any of them, while the unit keeps the spelling it was given. A value of
// kind char stays exact.
TEST_F(SqliteFile, AMacIsHeldFoundAndVoidedInEverySpelling) {
  Burn(*journal_, WithValues({Mac("00:11:22:Aa:bB:01"), ItemValue{"SN", "sn-a"}}));
  for (const char* spelling : {"00:11:22:AA:BB:01", "00:11:22:aa:bb:01", "00-11-22-aa-bb-01"}) {
    SCOPED_TRACE(spelling);
    BurnAttempt again = WithValues({Mac(spelling)});
    Conflict conflict;
    EXPECT_EQ(journal_->Reserve(again, &conflict), kJournalDuplicate);
    EXPECT_EQ(conflict.value, spelling);
    ValueHold hold;
    ASSERT_EQ(FindHold(*journal_, Mac(spelling), hold), kJournalOk);
    EXPECT_TRUE(hold.found);
  }
  BurnAttempt otherCase = WithValues({ItemValue{"SN", "SN-A"}});
  EXPECT_EQ(journal_->Reserve(otherCase, nullptr), kJournalOk) << "a char value is exact";

  for (const char* spelling : {"001122aabb01", "00:11:22:AA:BB:01", "0011.22aa.bb01"}) {
    std::vector<BurnAttempt> found;
    ASSERT_EQ(journal_->Find("", spelling, TimeRange{}, found), kJournalOk);
    ASSERT_EQ(found.size(), 1u) << spelling;
    EXPECT_EQ(found[0].items[0].value, "00:11:22:Aa:bB:01");
    EXPECT_EQ(found[0].items[0].kind, "mac");
  }
  ASSERT_EQ(journal_->Void(VoidRequest{"001122AABB01", "bob", "unit scrapped"}, nullptr),
            kJournalOk)
      << journal_->Detail();
  BurnAttempt freed = WithValues({Mac("00:11:22:aa:bb:01")});
  EXPECT_EQ(journal_->Reserve(freed, nullptr), kJournalOk) << journal_->Detail();
}

// Units that share a value (a counter unticked) keep it from a counter
// ticked again: the store refuses it as it refuses a held one.
TEST_F(SqliteFile, ACountingValueIsRefusedWhatUnitsShare) {
  for (int unit = 0; unit < 2; ++unit) {
    Burn(*journal_, WithValues({ItemValue{"SN", "SN000003", true}}));
  }
  BurnAttempt counted = WithValues({ItemValue{"SN", "SN000003"}});
  Conflict conflict;
  EXPECT_EQ(journal_->Reserve(counted, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.state, AttemptState::kBurned);
  BurnAttempt sharedAgain = WithValues({ItemValue{"SN", "SN000003", true}});
  EXPECT_EQ(journal_->Reserve(sharedAgain, nullptr), kJournalOk) << journal_->Detail();
}

// A journal an older station wrote, in which one MAC went to two units in
// two spellings: the upgrade keys every row and keeps both holds, and no
// third spelling is given out.
TEST(JournalLayout, AnUpgradeKeysOldMacsAndKeepsTwinsHeld) {
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  ASSERT_EQ(RawSql(path, kLayout1), SQLITE_OK);
  ASSERT_EQ(RawSql(path, R"sql(
INSERT INTO attempt (id, state, start_time, end_time, station, operator, device_path,
                     source_mode, result_code, verified)
  VALUES (3, 'burned', '2024-01-03T00:00:00.000Z', '2024-01-03T00:00:05.000Z', 'old', 'op',
          'usb:1:5', 0, 0, 1),
         (4, 'burned', '2024-01-04T00:00:00.000Z', '2024-01-04T00:00:05.000Z', 'old', 'op',
          'usb:1:6', 0, 0, 1);
INSERT INTO attempt_value VALUES (3, 0, 'MAC', '00:11:22:AA:BB:01'), (4, 0, 'MAC', '00:11:22:aa:bb:01');
)sql"),
            SQLITE_OK);
  auto journal = OpenJournal(path);
  ASSERT_NE(journal, nullptr);
  std::vector<BurnAttempt> found;
  ASSERT_EQ(journal->Find("MAC", "001122AABB01", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].items[0].kind, "mac");
  BurnAttempt third = WithValues({Mac("00:11:22:Aa:Bb:01")});
  EXPECT_EQ(journal->Reserve(third, nullptr), kJournalDuplicate);
  // One twin voided, the other still holds the address.
  ASSERT_EQ(RawSql(path, "UPDATE attempt SET state = 'void' WHERE id = 3"), SQLITE_OK);
  EXPECT_EQ(journal->Reserve(third, nullptr), kJournalDuplicate);
  ASSERT_EQ(RawSql(path, "UPDATE attempt SET state = 'void' WHERE id = 4"), SQLITE_OK);
  EXPECT_EQ(journal->Reserve(third, nullptr), kJournalOk) << journal->Detail();
  // The old plain values stay exact.
  ASSERT_EQ(journal->Find("SN", "old1", TimeRange{}, found), kJournalOk);
  EXPECT_TRUE(found.empty());
}

TEST(JournalLayout, ANewerLayoutIsLeftAlone) {
  TempDir dir;
  const std::string path = dir.File("velkjournal.db");
  ASSERT_EQ(RawSql(path, "CREATE TABLE future (x); PRAGMA user_version = 99;"), SQLITE_OK);
  std::unique_ptr<BurnJournal> journal;
  std::string detail;
  EXPECT_EQ(OpenSqliteJournal(path, SqliteOptions{}, journal, detail), kJournalNewerSchema);
  EXPECT_EQ(journal, nullptr);
  EXPECT_NE(detail.find("99"), std::string::npos) << detail;
  std::string version;
  ASSERT_EQ(RawSql(path, "PRAGMA user_version", &version), SQLITE_OK);
  EXPECT_EQ(version, "99");
}

TEST(JournalOpen, AJournalUnderAChineseFolderLiesWhereTheStationsFilesDo) {
  // The station folder of the operator 张三 on line 线体一, in the station
  // text of a Chinese code page.
  CodePageGuard gbk(936);
  TempDir dir;
  const std::string user = plat::Utf8ToAnsi("张三");
  const std::string line = plat::Utf8ToAnsi("线体一");
  ASSERT_NE(user, "张三");  // GBK bytes, not UTF-8
  const std::string folder = dir.path() + "/" + user + "/" + line;
  ASSERT_TRUE(plat::CreateFolder(dir.path() + "/" + user));
  ASSERT_TRUE(plat::CreateFolder(folder));
  const std::string path = folder + "/velkjournal.db";
  SqliteOptions options;
  options.create = true;
  std::unique_ptr<BurnJournal> journal;
  std::string detail;
  ASSERT_EQ(OpenSqliteJournal(path, options, journal, detail), kJournalOk) << detail;
  journal.reset();
  // The station's own file calls find the journal there...
  EXPECT_TRUE(plat::PathExists(path));
  // ...and so does the system, under the folder's real name: on Windows
  // its characters, on Linux the bytes the station gave it.
#if defined(_WIN32)
  const std::filesystem::path real = std::filesystem::path(dir.path()) / std::u8string(u8"张三") /
                                     std::u8string(u8"线体一") / "velkjournal.db";
#else
  const std::filesystem::path real = path;
#endif
  EXPECT_TRUE(std::filesystem::is_regular_file(real));
  ASSERT_EQ(OpenSqliteJournal(path, SqliteOptions{}, journal, detail), kJournalOk) << detail;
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

// A full disk is made with a child process and its file-size limit, which
// only POSIX systems have.
#if !defined(_WIN32)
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
#endif

}  // namespace
}  // namespace velk::record::test
