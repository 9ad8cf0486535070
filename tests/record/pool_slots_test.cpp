// A gang station's sessions of the pool, against the real server: one
// session a slot, each holding a claim on its slot beside the station's
// claim that one session of the gang holds, every attempt keeping its
// slot; no other station process takes the name while any slot lives, a
// supervisor recovers nothing meanwhile, and a slot that gave up waiting
// for its reservation's answer fails that one alone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pool_test_util.h"

namespace velk::record::test {
namespace {

constexpr const char* kStation = "line-g";

class PoolSlots : public OwnersPoolTest {
 protected:
  void SetUp() override {
    OwnersPoolTest::SetUp();
    Import("SN", Numbered("SN", 8));
  }

  // A session of kStation for slot (empty: the gang's window thread, or a
  // station of one unit) of the process named process.
  static std::unique_ptr<PoolJournal> Session(const std::string& slot, const std::string& process,
                                              int expected = kJournalOk, int boundMs = 0) {
    std::unique_ptr<PoolJournal> pool;
    std::string detail;
    PoolSession session{kStation, boundMs};
    session.slot = slot;
    session.process = process;
    EXPECT_EQ(OpenPoolJournal(kStationLogin, session, pool, detail), expected) << detail;
    return pool;
  }

  static BurnAttempt SlotAttempt(const std::string& slot, const std::string& start = "") {
    BurnAttempt a = PoolAttempt(kStation, {"SN"}, {}, start);
    a.unit.slot = slot;
    return a;
  }

  // Live claims on kStation's name and on its slots.
  std::int64_t LiveClaims() {
    return admin_.Count(
        "SELECT (SELECT count(*) FROM velk.station_claim WHERE station = 'line-g' AND "
        "velk.claim_held(pid, lock_key)) + (SELECT count(*) FROM velk.slot_claim WHERE station = "
        "'line-g' AND velk.claim_held(pid, lock_key))");
  }
  void WaitForLiveClaims(std::int64_t n) {
    for (int i = 0; i < 300 && LiveClaims() != n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(LiveClaims(), n);
  }
};

TEST_F(PoolSlots, NoOtherStationTakesTheNameWhileAnySlotOfTheGangLives) {
  auto window = Session("", "gang");
  auto a1 = Session("A1", "gang");
  auto a2 = Session("A2", "gang");
  ASSERT_TRUE(window && a1 && a2);
  BurnAttempt first = SlotAttempt("A1");
  ASSERT_EQ(a1->Reserve(first, nullptr), kJournalOk) << a1->Detail();
  BurnAttempt second = SlotAttempt("A2");
  ASSERT_EQ(a2->Reserve(second, nullptr), kJournalOk) << a2->Detail();
  ASSERT_EQ(a2->Complete(second.id, Burned()), kJournalOk) << a2->Detail();
  EXPECT_EQ(admin_.Sql("SELECT string_agg(slot, ',' ORDER BY id) FROM velk.attempt"), "A1,A2");
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("SN", second.items[0].value, {}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].unit.slot, "A2");
  std::vector<PoolReservation> reserved;
  ASSERT_EQ(pool_->Reservations(reserved), kJournalOk);
  ASSERT_EQ(reserved.size(), 1u);
  EXPECT_EQ(reserved[0].slot, "A1");

  // Another process of the same name is refused; so is a second session of
  // a slot in this one, as the station's own earlier connection.
  auto other = Session("", "other", kJournalStationClaimed);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->ClaimIsOwn());
  auto again = Session("A1", "gang", kJournalStationClaimed);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->ClaimIsOwn());
  EXPECT_NE(again->Detail().find("slot A1"), std::string::npos) << again->Detail();
  again.reset();
  other.reset();

  // The session that holds the station's claim goes: the slots still keep
  // the name from another process and from a supervisor's recovery.
  window.reset();
  WaitForLiveClaims(2);
  Session("", "other", kJournalStationClaimed);
  std::vector<BurnAttempt> inDoubt;
  EXPECT_EQ(pool_->RecoverReservations(StationRecovery{kStation, "boss", "gone?"}, inDoubt),
            kJournalStationClaimed)
      << pool_->Detail();
  EXPECT_NE(pool_->ClaimHolder().find("slot A1"), std::string::npos) << pool_->ClaimHolder();
  // --pool-status: the gang is connected.
  ASSERT_EQ(pool_->Reservations(reserved), kJournalOk);
  ASSERT_EQ(reserved.size(), 1u);
  EXPECT_TRUE(reserved[0].claimed);
  // The gang burns on.
  BurnAttempt third = SlotAttempt("A2");
  ASSERT_EQ(a2->Reserve(third, nullptr), kJournalOk) << a2->Detail();
  ASSERT_EQ(a2->Complete(third.id, Burned()), kJournalOk) << a2->Detail();

  // Once the whole gang is gone, the next start recovers every slot's.
  a1.reset();
  a2.reset();
  WaitForLiveClaims(0);
  auto next = Session("", "next");
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->Recover(kStation, inDoubt), kJournalOk) << next->Detail();
  ASSERT_EQ(inDoubt.size(), 1u);
  EXPECT_EQ(inDoubt[0].id, first.id);
  EXPECT_EQ(inDoubt[0].unit.slot, "A1");
}

// Two slots reserve within the same millisecond; A1's answer never comes.
// When A1 holds its claim again it fails its own reservation, and A2's
// burn keeps its values.
TEST_F(PoolSlots, ASlotAbandonsOnlyItsOwnReservationWhoseAnswerNeverCame) {
  const std::string start = "2027-01-03T08:00:00.000Z";
  auto a1 = Session("A1", "gang", kJournalOk, 1000);
  auto a2 = Session("A2", "gang");
  ASSERT_TRUE(a1 && a2);
  BurnAttempt burning = SlotAttempt("A2", start);
  ASSERT_EQ(a2->Reserve(burning, nullptr), kJournalOk) << a2->Detail();
  const auto backend = static_cast<pid_t>(
      admin_.Count("SELECT pid FROM velk.slot_claim WHERE station = 'line-g' AND slot = 'A1'"));
  ASSERT_GT(backend, 0);
  ASSERT_EQ(kill(backend, SIGSTOP), 0);
  BurnAttempt lost = SlotAttempt("A1", start);
  EXPECT_EQ(a1->Reserve(lost, nullptr), kJournalUnreachable);
  kill(backend, SIGCONT);
  WaitForLiveClaims(1);  // A2's slot claim
  // The reservation committed after all, as a statement the server had
  // begun before the session was given up does.
  PgAdmin station(kStationLogin);
  station.Sql("SELECT * FROM velk.station_reserve('" + start +
              "', 'line-g', 'op', 'sim:/a1', '', '', '', 0, '', '{SN}', '{\"\"}', '{f}', '{t}', "
              "'{char}', 'A1')");
  BurnAttempt next = SlotAttempt("A1");
  ASSERT_EQ(a1->Reserve(next, nullptr), kJournalOk) << a1->Detail();
  EXPECT_EQ(admin_.Sql("SELECT string_agg(slot || ' ' || state, ',' ORDER BY id) FROM "
                       "velk.attempt"),
            "A2 reserved,A1 failed,A1 reserved");
  ASSERT_EQ(a2->Complete(burning.id, Burned()), kJournalOk) << a2->Detail();
  EXPECT_EQ(Counts("SN").burned, 1);
}

}  // namespace
}  // namespace velk::record::test
