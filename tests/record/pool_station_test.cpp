// What a station's session with the pool holds against a real PostgreSQL
// server: the claim on its name, a supervisor recovering the reservations
// of a station that is gone, the station's own bound on every statement,
// and imports of one item one at a time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "pool_test_util.h"
#include "record/pg/pg_schema.h"

namespace velk::record::test {
namespace {

using PoolStation = PoolTest;
using Clock = std::chrono::steady_clock;

std::unique_ptr<PoolJournal> OpenStation(const PoolSession& session, int expected = kJournalOk,
                                         const std::string& conninfo = "") {
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  EXPECT_EQ(OpenPoolJournal(conninfo, session, pool, detail), expected) << detail;
  return pool;
}

// The server process of the session holding station's claim, "" when none.
std::string ClaimPid(PgAdmin& admin, const std::string& station) {
  return admin.Sql("SELECT coalesce(max(pid), 0) FROM velk.station_claim WHERE station = '" +
                   station + "' AND velk.claim_held(pid, lock_key)");
}

// A session that ended lets go of its claim once its server process has
// gone; waits for that.
void WaitUnclaimed(PgAdmin& admin, const std::string& station) {
  for (int i = 0; i < 200 && ClaimPid(admin, station) != "0"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(ClaimPid(admin, station), "0");
}

TEST_F(PoolStation, ASecondStationOfTheSameNameIsRefusedEverythingUntilTheFirstIsGone) {
  Import("SN", Numbered("SN", 4));
  auto first = OpenStation({"line-1", 0});
  ASSERT_NE(first, nullptr);
  BurnAttempt a = PoolAttempt("line-1", {"SN"});
  ASSERT_EQ(first->Reserve(a, nullptr), kJournalOk) << first->Detail();

  auto second = OpenStation({"line-1", 0}, kJournalStationClaimed);
  ASSERT_NE(second, nullptr);
  // The test's server listens on a Unix socket only.
  EXPECT_NE(
      second->ClaimHolder().find("local socket, server process " + ClaimPid(admin_, "line-1")),
      std::string::npos)
      << second->ClaimHolder();
  EXPECT_NE(second->Detail().find("line-1"), std::string::npos) << second->Detail();
  BurnAttempt b = PoolAttempt("line-1", {"SN"});
  EXPECT_EQ(second->Reserve(b, nullptr), kJournalStationClaimed);
  // Its recovery would put the first one's running burn in doubt.
  std::vector<BurnAttempt> inDoubt;
  EXPECT_EQ(second->Recover("line-1", inDoubt, nullptr), kJournalStationClaimed);
  EXPECT_EQ(Counts("SN").reserved, 1);
  EXPECT_EQ(Counts("SN").inDoubt, 0);

  // Another name is no conflict; the first's burn completes as usual.
  auto other = OpenStation({"line-2", 0});
  BurnAttempt c = PoolAttempt("line-2", {"SN"});
  EXPECT_EQ(other->Reserve(c, nullptr), kJournalOk) << other->Detail();
  ASSERT_EQ(first->Complete(a.id, Burned()), kJournalOk) << first->Detail();

  // Once the first is gone the second claims the name at its next burn.
  first.reset();
  WaitUnclaimed(admin_, "line-1");
  EXPECT_EQ(second->Reserve(b, nullptr), kJournalOk) << second->Detail();
  EXPECT_NE(ClaimPid(admin_, "line-1"), "0");
}

TEST_F(PoolStation, ASupervisorRecoversTheReservationsOfAStationThatIsGone) {
  Import("SN", Numbered("SN", 4));
  auto old = OpenStation({"old-name", 0});
  BurnAttempt a = PoolAttempt("old-name", {"SN"});
  BurnAttempt b = PoolAttempt("old-name", {"SN"});
  ASSERT_EQ(old->Reserve(a, nullptr), kJournalOk) << old->Detail();
  ASSERT_EQ(old->Reserve(b, nullptr), kJournalOk) << old->Detail();

  std::vector<PoolReservation> reserved;
  ASSERT_EQ(pool_->Reservations(reserved), kJournalOk) << pool_->Detail();
  ASSERT_EQ(reserved.size(), 2u);
  EXPECT_EQ(reserved[0].id, a.id);
  EXPECT_EQ(reserved[0].station, "old-name");
  EXPECT_TRUE(reserved[0].claimed);
  EXPECT_GE(reserved[0].ageSeconds, 0);
  EXPECT_LT(reserved[0].ageSeconds, 60);

  // Refused while the station is connected: it recovers its own.
  const StationRecovery request{"old-name", "supervisor", "station retired"};
  std::vector<BurnAttempt> inDoubt;
  EXPECT_EQ(pool_->RecoverReservations(request, inDoubt), kJournalStationClaimed);
  EXPECT_NE(pool_->Detail().find("old-name is connected"), std::string::npos) << pool_->Detail();
  EXPECT_EQ(Counts("SN").reserved, 2);

  old.reset();
  WaitUnclaimed(admin_, "old-name");
  ASSERT_EQ(pool_->Reservations(reserved), kJournalOk);
  EXPECT_FALSE(reserved[0].claimed);
  for (const auto& [bad, result] : std::vector<std::pair<StationRecovery, int>>{
           {{"", "supervisor", "why"}, kJournalBadArgument},
           {{"old-name", "supervisor", ""}, kJournalBadArgument},
           {{"no-such-station", "supervisor", "why"}, kJournalNotFound}}) {
    EXPECT_EQ(pool_->RecoverReservations(bad, inDoubt), result) << bad.station;
  }
  ASSERT_EQ(pool_->RecoverReservations(request, inDoubt), kJournalOk) << pool_->Detail();
  ASSERT_EQ(inDoubt.size(), 2u);
  EXPECT_EQ(inDoubt[0].state, AttemptState::kInDoubt);
  EXPECT_EQ(Counts("SN").inDoubt, 2);
  EXPECT_EQ(Counts("SN").reserved, 0);
  EXPECT_EQ(admin_.Sql("SELECT string_agg(action || ' ' || by_login || ' ' || reason || ' ' || "
                       "attempt_id, ',' ORDER BY attempt_id) FROM velk.supervisor_action"),
            "recover supervisor station retired " + std::to_string(a.id) +
                ",recover supervisor station retired " + std::to_string(b.id));
  // Nothing is left to recover; the values are in doubt for good.
  EXPECT_EQ(pool_->RecoverReservations(request, inDoubt), kJournalNotFound);
  EXPECT_EQ(DrainBurning("SN"), (std::vector<std::string>{"SN-0003", "SN-0004"}));
}

// A server process stopped (not gone) answers nothing, not even its own
// statement timeout: the station gives up on its side at its bound.
TEST_F(PoolStation, AStationGivesUpOnAStoppedServerAtItsOwnBound) {
  Import("SN", Numbered("SN", 4));
  auto station = OpenStation({"line-1", 1000});
  BurnAttempt a = PoolAttempt("line-1", {"SN"});
  ASSERT_EQ(station->Reserve(a, nullptr), kJournalOk) << station->Detail();
  const int pid = std::atoi(ClaimPid(admin_, "line-1").c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGSTOP), 0);
  const auto start = Clock::now();
  BurnAttempt b = PoolAttempt("line-1", {"SN"});
  const int reserved = station->Reserve(b, nullptr);
  const auto waited = Clock::now() - start;
  kill(pid, SIGCONT);
  EXPECT_EQ(reserved, kJournalUnreachable);
  EXPECT_NE(station->Detail().find("no answer within 1000 ms"), std::string::npos)
      << station->Detail();
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));

  // The stopped session ends when it runs again; the next burn connects
  // anew, claims the name again and goes on.
  WaitUnclaimed(admin_, "line-1");
  ASSERT_EQ(station->Complete(a.id, Burned()), kJournalOk) << station->Detail();
  ASSERT_EQ(station->Reserve(b, nullptr), kJournalOk) << station->Detail();
  EXPECT_EQ(b.items[0].value, "SN-0002");

  // A statement the server answers is bounded there: a lock the burn
  // needs, held elsewhere, ends the wait as busy (the supervisor's
  // session would wait ten seconds).
  admin_.Sql("BEGIN; SELECT id FROM velk.attempt WHERE id = " + std::to_string(b.id) +
             " FOR UPDATE");
  const auto lockStart = Clock::now();
  EXPECT_EQ(station->Complete(b.id, Burned()), kJournalBusy);
  EXPECT_LT(Clock::now() - lockStart, std::chrono::milliseconds(3000));
  admin_.Sql("ROLLBACK");
  EXPECT_EQ(station->PendingCompletions(), 1u);
  BurnAttempt c = PoolAttempt("line-1", {"SN"});
  ASSERT_EQ(station->Reserve(c, nullptr), kJournalOk) << station->Detail();
  EXPECT_EQ(station->PendingCompletions(), 0u);
  EXPECT_EQ(Counts("SN").burned, 2);
}

// An import held up mid-way (here by a row another session is inserting)
// keeps a second import of the item waiting: each import's values go out
// together, in their files' order.
TEST_F(PoolStation, ImportsOfOneItemRunOneAtATime) {
  Import("SN", {"SN-0000"});
  admin_.Sql(
      "BEGIN; INSERT INTO velk.pool_value (item, value, value_key, import_time, import_by, "
      "import_source) VALUES ('SN', 'X-0050', 'X-0050', 'now', 'admin', 'test')");
  std::thread first([] {
    auto pool = OpenTestPool();
    PoolImportReport report;
    EXPECT_EQ(pool->Import(PoolImport{"SN", Numbered("X", 100), "x.ids", "a"}, report), kJournalOk)
        << pool->Detail();
  });
  // The first import waits for the row from X-0050 on (seen from outside
  // the transaction, whose view of the activity stands still).
  PgAdmin watcher;
  const std::string waiting =
      "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND query LIKE "
      "'SELECT velk.supervisor_import%'";
  for (int i = 0; i < 500 && watcher.Count(waiting) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(watcher.Count(waiting), 1);
  std::thread second([] {
    auto pool = OpenTestPool();
    PoolImportReport report;
    EXPECT_EQ(pool->Import(PoolImport{"SN", Numbered("Y", 100), "y.ids", "b"}, report), kJournalOk)
        << pool->Detail();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  admin_.Sql("ROLLBACK");
  first.join();
  second.join();

  std::vector<std::string> expected{"SN-0000"};
  for (const std::string& v : Numbered("X", 100)) expected.push_back(v);
  for (const std::string& v : Numbered("Y", 100)) expected.push_back(v);
  EXPECT_EQ(DrainBurning("SN"), expected);
}

}  // namespace
}  // namespace velk::record::test
