// What the pool says when it cannot do what was asked, against a real
// server: rows another session holds are busy (never "used up" while free
// values are left, never the local journal's words or the statement's
// SQL), and a connection string it cannot read is never shown in any part.
#include <gtest/gtest.h>

#include "config/station_texts.h"
#include "platform/codepage.h"
#include "pool_test_util.h"
#include "record/station_journal.h"
#include "tests/support/code_page_guard.h"

namespace velk::record::test {
namespace {

using PoolWords = PoolTest;

// A second connection of the test's that holds row locks in an open
// transaction until it ends.
class RowLocks {
 public:
  explicit RowLocks(const std::string& select) {
    admin_.Sql("BEGIN");
    admin_.Sql(select + " FOR UPDATE");
  }
  ~RowLocks() { admin_.Sql("ROLLBACK"); }

 private:
  PgAdmin admin_;
};

TEST_F(PoolWords, FreeValuesOtherSessionsAreTakingAreBusyNotUsedUp) {
  Import("SN", Numbered("SN", 2));
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  {
    RowLocks taking("SELECT value FROM velk.pool_value WHERE item = 'SN'");
    Conflict conflict;
    EXPECT_EQ(pool_->Reserve(a, &conflict), kJournalBusy) << pool_->Detail();
    EXPECT_NE(pool_->Detail().find("being taken by other stations"), std::string::npos)
        << pool_->Detail();
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(Counts("SN").free, 2) << "nothing taken, nothing recorded";
  }
  ASSERT_EQ(pool_->Reserve(a, nullptr), kJournalOk) << pool_->Detail();
  ASSERT_EQ(pool_->Complete(a.id, Burned()), kJournalOk);
  DrainBurning("SN");
  BurnAttempt none = PoolAttempt("st1", {"SN"});
  EXPECT_EQ(pool_->Reserve(none, nullptr), kJournalPoolUsedUp) << pool_->Detail();
}

// A statement that waits past the lock bound names the pool and the wait,
// without the statement or the server's context; the station's text is
// the pool's busy, not the local journal's "held by another process".
TEST_F(PoolWords, ALockTimeoutNamesThePoolAndNotItsSql) {
  Import("SN", Numbered("SN", 2));
  std::unique_ptr<PoolJournal> station;
  std::string detail;
  ASSERT_EQ(OpenPoolJournal("", PoolSession{"st1", 300}, station, detail), kJournalOk) << detail;
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(station->Reserve(a, nullptr), kJournalOk);
  {
    RowLocks held("SELECT id FROM velk.attempt WHERE id = " + std::to_string(a.id));
    EXPECT_EQ(station->Complete(a.id, Burned()), kJournalBusy);
  }
  const std::string said = station->Detail();
  EXPECT_NE(said.find("PostgreSQL server " + station->Server()), std::string::npos) << said;
  EXPECT_NE(said.find("another session held pool rows"), std::string::npos) << said;
  EXPECT_NE(said.find("270 ms"), std::string::npos) << said;
  for (const char* raw : {"velk.", "UPDATE", "SELECT", "CONTEXT", "statement", "lock timeout"}) {
    EXPECT_EQ(said.find(raw), std::string::npos) << raw << " in " << said;
  }
  std::string text = plat::AnsiToUtf8(PoolFailureText(kJournalBusy, said));
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n")) {
    text.erase(at, 2);
  }
  EXPECT_NE(text.find("ID 池正忙"), std::string::npos) << text;
  EXPECT_NE(text.find("请稍后重新烧写"), std::string::npos) << text;
  EXPECT_EQ(text.find("另一个程序"), std::string::npos) << text;
  // Kept, and written once the rows are free again.
  EXPECT_EQ(station->PendingCompletions(), 1u);
  EXPECT_EQ(station->WriteKept(), kJournalOk) << station->Detail();
  EXPECT_EQ(Counts("SN").burned, 1);
}

// The pool keeps names and values in UTF-8; a station working in GBK takes
// its values and reads the pool's refusals in GBK, converted once.
TEST_F(PoolWords, AStationInGbkTakesValuesAndReadsRefusalsInItsCodePage) {
  CodePageGuard gbk(936);
  Import("序列号", {"编号-1"});
  PoolImportReport report;
  ASSERT_EQ(
      pool_->Import(PoolImport{"蓝牙", {"00:11:22:33:44:55"}, "bt.ids", "tester", "mac"}, report),
      kJournalOk)
      << pool_->Detail();
  StationJournal journal;
  journal.enabled = true;
  journal.station = "st1";
  std::unique_ptr<PoolJournal> station;
  std::string detail;
  ASSERT_EQ(OpenPoolJournal("", PoolSession{"st1", 0}, station, detail), kJournalOk) << detail;
  journal.pool = station.get();
  journal.journal = std::move(station);
  // A station of one item (name in UTF-8 here, GBK at the station) of kind.
  const auto take = [&](const char* name, std::int32_t kind, StationConfig& config,
                        std::string& refusal) {
    config = StationConfig{};
    config.settings.sourceMode = kSourceListFile;
    plat::CopyBounded(config.settings.pool, "host=db.line");
    IdItem item;
    plat::CopyBounded(item.name, plat::Utf8ToAnsi(name));
    item.kind = kind;
    config.items.push_back(std::move(item));
    return TakePoolValues(journal, config, "usb:1:9", refusal);
  };

  StationConfig config;
  std::string refusal;
  ASSERT_EQ(take("序列号", kKindText, config, refusal), kJournalOk) << refusal;
  EXPECT_EQ(std::string(config.items[0].value), plat::Utf8ToAnsi("编号-1"));
  ASSERT_EQ(journal.journal->Complete(journal.pendingAttempt, Burned()), kJournalOk);
  journal.pendingAttempt = 0;

  struct Case {
    const char* item;
    std::int32_t kind;
    int result;
    std::string named;  // in the refusal, UTF-8 here
  };
  for (const Case& c : {Case{"序列号", kKindText, kJournalPoolUsedUp, "序列号"},
                        Case{"蓝牙", kKindText, kJournalKindMismatch, "\r\n蓝牙: mac\r\n"}}) {
    SCOPED_TRACE(c.named);
    EXPECT_EQ(take(c.item, c.kind, config, refusal), c.result) << refusal;
    EXPECT_NE(refusal.find(plat::Utf8ToAnsi(c.named)), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find(c.named), std::string::npos) << "left in UTF-8: " << refusal;
  }
}

// libpq quotes the part of a connection string it stumbled on, and a URI
// whole: no part of a secret in one may reach the pool's messages.
TEST(PoolConnectionSecrets, AnUnreadableStringIsNeverShownInAnyPart) {
  const char* cases[] = {
      "postgresql://line:Zq9Secret@[::1/velk",
      "postgresql://line:Zq9Secret@db.line/velk?sslmode=verify-full&colour=blue",
      "postgresql://line:Zq9%zzSecret@db.line/velk",
      "postgresql://line:Zq9Secret@db.line/velk?sslmode",
      "postgresql://line:Zq9Secret@db.line/velk?sslmode==x",
      "postgresql://line:Zq9Secret@db.line:x/velk?%00",
      "host=db.line password=Zq9 Secret",
      "host=db.line password='Zq9Secret",
      "host=db.line passwordZq9Secret",
      "Zq9Secret",
      "host=db.line sslpassword=Zq9 Secret",
  };
  for (const char* conninfo : cases) {
    std::unique_ptr<PoolJournal> pool;
    std::string detail;
    const int r = OpenPoolJournal(conninfo, pool, detail);
    EXPECT_TRUE(r == kJournalBadArgument || r == kJournalPasswordInConfig) << conninfo;
    EXPECT_EQ(pool, nullptr) << conninfo;
    for (const char* part : {"Zq9", "Secret", "zz"}) {
      EXPECT_EQ(detail.find(part), std::string::npos) << conninfo << ": " << detail;
    }
    EXPECT_NE(detail.find("velkids.ini pool"), std::string::npos) << detail;
  }
  // What kind of mistake it is stays.
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  OpenPoolJournal("host=db.line password=Zq9 Secret", pool, detail);
  EXPECT_NE(detail.find("(missing \"=\")"), std::string::npos) << detail;
  OpenPoolJournal("postgresql://line:Zq9%zzSecret@db.line/velk", pool, detail);
  EXPECT_NE(detail.find("(invalid percent-encoded token)"), std::string::npos) << detail;
}

}  // namespace
}  // namespace velk::record::test
