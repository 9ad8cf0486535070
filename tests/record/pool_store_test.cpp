// The shared ID pool against a real PostgreSQL server (the test runs beside
// a throw-away one: tests/support/with-pg-server): handing out values
// exactly once under concurrent stations, refusals, recovery, release and
// void, and import. The server itself (connection strings, outages, the
// layout, long exports): pool_server_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <map>
#include <set>
#include <thread>

#include "journal_contract.h"
#include "pool_test_util.h"
#include "record/pg/pg_connection.h"

namespace velk::record::test {
namespace {

using PoolStore = PoolTest;

// The pool as a store of the contract (journal_contract.h): the database
// without the pool's layout, and a new session for each Open().
struct PostgresStore {
  PostgresStore() { PgAdmin().Sql("DROP SCHEMA IF EXISTS velk CASCADE"); }
  std::unique_ptr<BurnJournal> Open() { return OpenTestPool(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(JournalStorePostgres, JournalStore, PostgresStore);

TEST_F(PoolStore, HandsOutImportedValuesInOrderAndTakesBackFailedOnes) {
  Import("SN", {"A1", "A2", "A3"});

  BurnAttempt first = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool_->Reserve(first, nullptr), kJournalOk) << pool_->Detail();
  EXPECT_EQ(first.items[0].value, "A1");
  BurnAttempt second = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool_->Reserve(second, nullptr), kJournalOk) << pool_->Detail();
  EXPECT_EQ(second.items[0].value, "A2");
  ASSERT_EQ(pool_->Complete(first.id, Failed()), kJournalOk);
  ASSERT_EQ(pool_->Complete(second.id, Burned()), kJournalOk);
  BurnAttempt third = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool_->Reserve(third, nullptr), kJournalOk) << pool_->Detail();
  EXPECT_EQ(third.items[0].value, "A1") << "a failed burn's value is first in line";

  const PoolItemCounts c = Counts("SN");
  EXPECT_EQ(c.free, 1);
  EXPECT_EQ(c.reserved, 1);
  EXPECT_EQ(c.burned, 1);

  // Once completed an attempt stays as it is.
  EXPECT_EQ(pool_->Complete(second.id, Failed()), kJournalNotReserved);
  EXPECT_EQ(pool_->Complete(third.id + 100, Burned()), kJournalNotFound);
  EXPECT_EQ(Counts("SN").burned, 1);

  // A burn that broke off after a write keeps its value from every other
  // unit: in doubt, never handed out again.
  Completion broke = Failed();
  broke.inDoubt = true;
  ASSERT_EQ(pool_->Complete(third.id, broke), kJournalOk) << pool_->Detail();
  EXPECT_EQ(Counts("SN").inDoubt, 1);
  BurnAttempt fourth = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool_->Reserve(fourth, nullptr), kJournalOk) << pool_->Detail();
  EXPECT_EQ(fourth.items[0].value, "A3");
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("SN", "A1", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].state, AttemptState::kInDoubt);
  EXPECT_FALSE(found[1].doubtTime.empty());
}

// Stations with connections of their own burn (and fail some burns) from
// one pool until it is used up: every value ends burned exactly once.
TEST_F(PoolStore, ConcurrentStationsBurnEveryValueExactlyOnce) {
  constexpr int kValues = 300;
  constexpr int kStations = 6;
  Import("SN", Numbered("SN", kValues));
  Import("MAC", Numbered("MAC", kValues));

  struct Tally {
    std::vector<std::string> burned;  // SN and MAC values of burned attempts
    int failed = 0;
  };
  std::vector<Tally> tallies(kStations);
  std::latch start(kStations);
  std::vector<std::thread> stations;
  for (int s = 0; s < kStations; ++s) {
    stations.emplace_back([&, s] {
      std::unique_ptr<PoolJournal> pool;
      std::string detail;
      const int opened = OpenPoolJournal("", pool, detail);
      start.arrive_and_wait();
      ASSERT_EQ(opened, kJournalOk) << detail;
      const std::string station = "station-" + std::to_string(s);
      // Bounded: a fault that frees values without end fails, not hangs.
      for (int round = 0; round < 4 * kValues; ++round) {
        BurnAttempt a = PoolAttempt(station, {"SN", "MAC"});
        const int r = pool->Reserve(a, nullptr);
        if (r == kJournalPoolUsedUp) return;
        if (r == kJournalBusy) continue;
        ASSERT_EQ(r, kJournalOk) << pool->Detail();
        const bool burn = a.id % 3 != 0;
        ASSERT_EQ(pool->Complete(a.id, burn ? Burned() : Failed()), kJournalOk) << pool->Detail();
        if (burn) {
          tallies[s].burned.push_back(a.items[0].value);
          tallies[s].burned.push_back(a.items[1].value);
        } else {
          ++tallies[s].failed;
        }
      }
      ADD_FAILURE() << station << " never saw the pool used up";
    });
  }
  for (std::thread& t : stations) t.join();

  std::multiset<std::string> burned;
  int failed = 0;
  for (const Tally& t : tallies) {
    burned.insert(t.burned.begin(), t.burned.end());
    failed += t.failed;
  }
  std::set<std::string> expected;
  for (const std::string& v : Numbered("SN", kValues)) expected.insert(v);
  for (const std::string& v : Numbered("MAC", kValues)) expected.insert(v);
  EXPECT_EQ(burned.size(), expected.size()) << "a value burned twice or lost";
  EXPECT_EQ(std::set<std::string>(burned.begin(), burned.end()), expected);
  EXPECT_GT(failed, 0);

  for (const char* item : {"SN", "MAC"}) {
    const PoolItemCounts c = Counts(item);
    EXPECT_EQ(c.burned, kValues) << item;
    EXPECT_EQ(c.free + c.reserved + c.inDoubt + c.voided, 0) << item;
  }
  // The record agrees: each value in exactly one burned attempt.
  std::map<std::string, int> inBurned;
  int failedAttempts = 0;
  for (const BurnAttempt& a : All()) {
    ASSERT_TRUE(a.state == AttemptState::kBurned || a.state == AttemptState::kFailed)
        << StateName(a.state);
    if (a.state == AttemptState::kFailed) ++failedAttempts;
    if (a.state != AttemptState::kBurned) continue;
    ASSERT_EQ(a.items.size(), 2u);
    for (const ItemValue& v : a.items) ++inBurned[v.value];
  }
  EXPECT_EQ(failedAttempts, failed);
  EXPECT_EQ(inBurned.size(), expected.size());
  for (const auto& [value, times] : inBurned) EXPECT_EQ(times, 1) << value;
}

using OwnersPool = OwnersPoolTest;

// A counter unticked gives every unit the same value; ticked again, it must
// not give that value to one more unit as a counted one. The server refuses
// it to a station's login, naming a unit that has it.
TEST_F(OwnersPool, CountingValueIsRefusedThatUnitsHaveAsASharedOne) {
  std::unique_ptr<PoolJournal> station = OpenAs(kStationLogin, "line-a");
  ASSERT_NE(station, nullptr);
  const auto shared = [](const std::string& value) {
    BurnAttempt a = PoolAttempt("line-a", {}, {{"SN", value}});
    a.items[0].shared = true;
    return a;
  };
  BurnAttempt first = shared("SN000003");
  ASSERT_EQ(station->Reserve(first, nullptr), kJournalOk) << station->Detail();
  ASSERT_EQ(station->Complete(first.id, Burned()), kJournalOk) << station->Detail();
  BurnAttempt second = shared("SN000003");
  ASSERT_EQ(station->Reserve(second, nullptr), kJournalOk) << station->Detail();
  BurnAttempt failedShared = shared("SN000004");
  ASSERT_EQ(station->Reserve(failedShared, nullptr), kJournalOk) << station->Detail();
  ASSERT_EQ(station->Complete(failedShared.id, Failed()), kJournalOk) << station->Detail();

  BurnAttempt counted = PoolAttempt("line-a", {}, {{"SN", "SN000003"}});
  Conflict conflict;
  ASSERT_EQ(station->Reserve(counted, &conflict), kJournalDuplicate) << station->Detail();
  EXPECT_EQ(conflict.item, "SN");
  EXPECT_EQ(conflict.value, "SN000003");
  EXPECT_EQ(conflict.attemptId, first.id) << "the burned unit is named first";
  EXPECT_EQ(conflict.state, AttemptState::kBurned);
  EXPECT_NE(station->Detail().find("SN000003"), std::string::npos) << station->Detail();
  EXPECT_EQ(All().size(), 3u) << "a refused reserve was recorded";

  // A reserved burn's shared value keeps it too; a failed burn's is on no
  // unit and keeps nothing.
  BurnAttempt reserved = shared("SN000005");
  ASSERT_EQ(station->Reserve(reserved, nullptr), kJournalOk) << station->Detail();
  BurnAttempt nextCount = PoolAttempt("line-a", {}, {{"SN", "SN000005"}});
  ASSERT_EQ(station->Reserve(nextCount, &conflict), kJournalDuplicate) << station->Detail();
  EXPECT_EQ(conflict.attemptId, reserved.id);
  EXPECT_EQ(conflict.state, AttemptState::kReserved);
  BurnAttempt other = PoolAttempt("line-a", {}, {{"SN", "SN000004"}});
  EXPECT_EQ(station->Reserve(other, nullptr), kJournalOk) << station->Detail();

  // The pool hands out no such value either, and says so once only such
  // values are left.
  ASSERT_EQ(station->Complete(other.id, Failed()), kJournalOk) << station->Detail();
  Import("SN", {"SN000003", "SN000006"});
  BurnAttempt taken = PoolAttempt("line-a", {"SN"});
  ASSERT_EQ(station->Reserve(taken, nullptr), kJournalOk) << station->Detail();
  EXPECT_EQ(taken.items[0].value, "SN000006");
  BurnAttempt none = PoolAttempt("line-a", {"SN"});
  EXPECT_EQ(station->Reserve(none, nullptr), kJournalPoolUsedUp) << station->Detail();
}

TEST_F(PoolStore, ValueHeldElsewhereIsRefusedAndTakesNothingFromThePool) {
  Import("SN", Numbered("SN", 6));
  Import("MAC", Numbered("MAC", 1));

  BurnAttempt held = PoolAttempt("st1", {"SN"}, {{"BOX", "B-7"}, {"LOT", "L1"}});
  held.items[2].shared = true;  // the same lot goes to every unit
  ASSERT_EQ(pool_->Reserve(held, nullptr), kJournalOk) << pool_->Detail();
  EXPECT_EQ(held.items[0].value, "SN-0001");

  // Another unit scanned with the box already taken: refused, naming it.
  BurnAttempt again = PoolAttempt("st2", {"SN"}, {{"BOX", "B-7"}, {"LOT", "L1"}});
  again.items[2].shared = true;
  Conflict conflict;
  ASSERT_EQ(pool_->Reserve(again, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.item, "BOX");
  EXPECT_EQ(conflict.value, "B-7");
  EXPECT_EQ(conflict.attemptId, held.id);
  EXPECT_EQ(conflict.state, AttemptState::kReserved);
  EXPECT_EQ(conflict.time, held.startTime);
  EXPECT_EQ(conflict.devicePath, "sim:/run/st1.sock");
  EXPECT_NE(pool_->Detail().find("B-7"), std::string::npos) << pool_->Detail();

  // A scanned value the pool holds for another attempt, once burned.
  ASSERT_EQ(pool_->Complete(held.id, Burned()), kJournalOk);
  BurnAttempt scanned = PoolAttempt("st2", {}, {{"SN", "SN-0001"}});
  ASSERT_EQ(pool_->Reserve(scanned, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.attemptId, held.id);
  EXPECT_EQ(conflict.state, AttemptState::kBurned);
  EXPECT_FALSE(conflict.time.empty());
  EXPECT_EQ(Counts("SN").free, 5) << "a refused reserve took a value";
  EXPECT_EQ(All().size(), 1u) << "a refused reserve was recorded";

  // A fixed value (shared by design) that a counting burn holds is refused
  // as well; a shared value itself holds nothing.
  BurnAttempt fixed = PoolAttempt("st2", {}, {{"BOX", "B-7"}});
  fixed.items[0].shared = true;
  ASSERT_EQ(pool_->Reserve(fixed, &conflict), kJournalDuplicate);
  EXPECT_EQ(conflict.attemptId, held.id);
  BurnAttempt lot = PoolAttempt("st2", {}, {{"LOT", "L1"}});
  lot.items[0].shared = true;
  ASSERT_EQ(pool_->Reserve(lot, nullptr), kJournalOk) << pool_->Detail();
  ASSERT_EQ(pool_->Complete(lot.id, Failed()), kJournalOk);

  BurnAttempt nul = PoolAttempt("st2", {"SN"}, {{"BOX", std::string("B-7\0x", 5)}});
  EXPECT_EQ(pool_->Reserve(nul, nullptr), kJournalBadArgument) << "recorded as B-7";

  // A free pool value given as if scanned would keep it out of
  // circulation: refused, the pool hands it out as usual.
  BurnAttempt scanFree = PoolAttempt("st2", {}, {{"SN", "SN-0002"}});
  ASSERT_EQ(pool_->Reserve(scanFree, nullptr), kJournalBadArgument);
  EXPECT_NE(pool_->Detail().find("is a free value of the pool"), std::string::npos)
      << pool_->Detail();
  BurnAttempt next = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool_->Reserve(next, nullptr), kJournalOk) << pool_->Detail();
  EXPECT_EQ(next.items[0].value, "SN-0002");
  BurnAttempt after = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool_->Reserve(after, nullptr), kJournalOk) << pool_->Detail();

  // MAC is used up after one: named, and SN (taken first) is given back.
  ASSERT_EQ(pool_->Complete(after.id, Failed()), kJournalOk);
  BurnAttempt two = PoolAttempt("st1", {"SN", "MAC"});
  ASSERT_EQ(pool_->Reserve(two, nullptr), kJournalOk) << pool_->Detail();
  BurnAttempt three = PoolAttempt("st1", {"SN", "MAC"});
  const std::int64_t freeSn = Counts("SN").free;
  conflict = Conflict{};
  ASSERT_EQ(pool_->Reserve(three, &conflict), kJournalPoolUsedUp);
  EXPECT_EQ(conflict.item, "MAC");
  EXPECT_EQ(conflict.attemptId, 0);
  EXPECT_NE(pool_->Detail().find("MAC"), std::string::npos) << pool_->Detail();
  EXPECT_EQ(Counts("SN").free, freeSn);
  EXPECT_EQ(three.id, 0);
  EXPECT_TRUE(three.items[0].value.empty());

  // An item the pool never had is used up too, not an error of the store.
  BurnAttempt unknown = PoolAttempt("st1", {"IMEI"});
  EXPECT_EQ(pool_->Reserve(unknown, &conflict), kJournalPoolUsedUp);
  EXPECT_EQ(conflict.item, "IMEI");
}

TEST_F(PoolStore, RecoveryPutsAStationsReservationsInDoubtForGood) {
  Import("SN", Numbered("SN", 6));
  BurnAttempt a1 = PoolAttempt("st1", {"SN"});
  BurnAttempt b1 = PoolAttempt("st2", {"SN"});
  BurnAttempt a2 = PoolAttempt("st1", {"SN"});
  for (BurnAttempt* a : {&a1, &b1, &a2}) {
    ASSERT_EQ(pool_->Reserve(*a, nullptr), kJournalOk) << pool_->Detail();
  }

  // The station could not settle its sources: nothing changes.
  std::vector<BurnAttempt> inDoubt;
  int settleCalls = 0;
  EXPECT_EQ(pool_->Recover("st1", inDoubt,
                           [&settleCalls](const std::vector<BurnAttempt>& found) {
                             ++settleCalls;
                             EXPECT_EQ(found.size(), 2u);
                             return 2112;
                           }),
            2112);
  EXPECT_EQ(settleCalls, 1);
  EXPECT_EQ(inDoubt.size(), 2u);
  EXPECT_EQ(Counts("SN").reserved, 3);
  EXPECT_EQ(Counts("SN").inDoubt, 0);

  // A restarted station (a new connection) recovers its own, oldest first.
  std::unique_ptr<PoolJournal> restarted = OpenTestPool();
  ASSERT_NE(restarted, nullptr);
  ASSERT_EQ(restarted->Recover("st1", inDoubt, [](const std::vector<BurnAttempt>&) { return 0; }),
            kJournalOk)
      << restarted->Detail();
  ASSERT_EQ(inDoubt.size(), 2u);
  EXPECT_EQ(inDoubt[0].id, a1.id);
  EXPECT_EQ(inDoubt[1].id, a2.id);
  EXPECT_EQ(inDoubt[0].state, AttemptState::kInDoubt);
  EXPECT_FALSE(inDoubt[0].doubtTime.empty());
  EXPECT_EQ(inDoubt[0].items[0].value, a1.items[0].value);
  PoolItemCounts c = Counts("SN");
  EXPECT_EQ(c.inDoubt, 2);
  EXPECT_EQ(c.reserved, 1);
  EXPECT_EQ(c.free, 3);
  ASSERT_EQ(restarted->Recover("st1", inDoubt), kJournalOk);
  EXPECT_TRUE(inDoubt.empty()) << "recovered once";
  // The other station's burn is still running: listed as reserved.
  std::vector<BurnAttempt> unsettled;
  ASSERT_EQ(pool_->Unsettled(unsettled), kJournalOk) << pool_->Detail();
  ASSERT_EQ(unsettled.size(), 3u);
  EXPECT_EQ(unsettled[1].id, b1.id);
  EXPECT_EQ(unsettled[1].state, AttemptState::kReserved);
  EXPECT_EQ(pool_->Complete(a1.id, Burned()), kJournalNotReserved);

  // The other station's burn goes on; its later one is left behind too.
  ASSERT_EQ(pool_->Complete(b1.id, Burned()), kJournalOk) << pool_->Detail();
  BurnAttempt b2 = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool_->Reserve(b2, nullptr), kJournalOk);
  ASSERT_EQ(pool_->Recover("st2", inDoubt), kJournalOk);
  ASSERT_EQ(inDoubt.size(), 1u);

  std::vector<BurnAttempt> listed;
  ASSERT_EQ(pool_->Unsettled(listed), kJournalOk) << pool_->Detail();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, a1.id);
  EXPECT_EQ(listed[1].id, a2.id);
  EXPECT_EQ(listed[2].id, b2.id);
  EXPECT_EQ(listed[2].station, "st2");

  // In-doubt values are never handed out again.
  const std::vector<std::string> rest = DrainBurning("SN");
  EXPECT_EQ(rest.size(), 2u);
  for (const BurnAttempt* a : {&a1, &a2, &b2}) {
    EXPECT_EQ(std::count(rest.begin(), rest.end(), a->items[0].value), 0) << a->items[0].value;
  }
  EXPECT_EQ(Counts("SN").inDoubt, 3);
}

TEST_F(PoolStore, ReleaseFreesAnInDoubtValueAndVoidRetiresOne) {
  Import("SN", Numbered("SN", 5));
  BurnAttempt burned = PoolAttempt("st1", {"SN"});  // SN-0001
  ASSERT_EQ(pool_->Reserve(burned, nullptr), kJournalOk);
  ASSERT_EQ(pool_->Complete(burned.id, Burned()), kJournalOk);
  BurnAttempt lost = PoolAttempt("st1", {"SN"});     // SN-0002
  BurnAttempt lost2 = PoolAttempt("st1", {"SN"});    // SN-0003
  BurnAttempt running = PoolAttempt("st2", {"SN"});  // SN-0004
  for (BurnAttempt* a : {&lost, &lost2, &running}) {
    ASSERT_EQ(pool_->Reserve(*a, nullptr), kJournalOk) << pool_->Detail();
  }
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(pool_->Recover("st1", inDoubt), kJournalOk);
  ASSERT_EQ(inDoubt.size(), 2u);

  std::vector<BurnAttempt> done;
  EXPECT_EQ(pool_->Release(VoidRequest{"SN-0002", "sup", ""}, &done), kJournalBadArgument);
  EXPECT_EQ(pool_->Release(VoidRequest{"SN-0002", "sup", " \t"}, &done), kJournalBadArgument);
  EXPECT_EQ(pool_->Release(VoidRequest{"", "sup", "why"}, &done), kJournalBadArgument);
  EXPECT_EQ(pool_->Void(VoidRequest{"SN-0002", "sup", ""}, &done), kJournalBadArgument);
  // A burned unit holds its value: only void applies.
  EXPECT_EQ(pool_->Release(VoidRequest{"SN-0001", "sup", "checked"}, &done), kJournalNotFound);
  EXPECT_NE(pool_->Detail().find("burned"), std::string::npos) << pool_->Detail();
  EXPECT_EQ(pool_->Release(VoidRequest{"SN-0004", "sup", "checked"}, &done), kJournalInProgress);
  EXPECT_EQ(pool_->Void(VoidRequest{"SN-0004", "sup", "checked"}, &done), kJournalInProgress);
  EXPECT_EQ(pool_->Void(VoidRequest{"SN-9999", "sup", "checked"}, &done), kJournalNotFound);
  PoolItemCounts c = Counts("SN");
  EXPECT_EQ(c.burned, 1);
  EXPECT_EQ(c.inDoubt, 2);
  EXPECT_EQ(c.reserved, 1);

  ASSERT_EQ(pool_->Release(VoidRequest{"SN-0002", "sup", "unit 17 is blank"}, &done), kJournalOk)
      << pool_->Detail();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, lost.id);
  EXPECT_EQ(done[0].state, AttemptState::kVoid);
  EXPECT_EQ(done[0].voidedFrom, AttemptState::kInDoubt);
  EXPECT_EQ(done[0].voidBy, "sup");
  EXPECT_FALSE(done[0].voidTime.empty());
  EXPECT_NE(done[0].voidReason.find("unit 17 is blank"), std::string::npos);
  EXPECT_NE(done[0].voidReason.find("released"), std::string::npos) << done[0].voidReason;

  ASSERT_EQ(pool_->Void(VoidRequest{"SN-0001", "sup", "unit reworked"}, &done), kJournalOk)
      << pool_->Detail();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].voidedFrom, AttemptState::kBurned);
  ASSERT_EQ(pool_->Void(VoidRequest{"SN-0003", "sup", "unit scrapped"}, &done), kJournalOk);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].voidedFrom, AttemptState::kInDoubt);
  EXPECT_EQ(pool_->Void(VoidRequest{"SN-0001", "sup", "again"}, &done), kJournalNotFound);

  c = Counts("SN");
  EXPECT_EQ(c.free, 2);  // SN-0002 again, and SN-0005
  EXPECT_EQ(c.voided, 2);
  EXPECT_EQ(c.burned + c.inDoubt, 0);
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM velk.supervisor_action WHERE by_login = 'sup' "
                         "AND ((action = 'release' AND reason = 'unit 17 is blank') "
                         "OR (action = 'void' AND reason IN ('unit reworked', 'unit scrapped')))"),
            3);

  // The released value is first in line; the voided ones never come back.
  ASSERT_EQ(pool_->Complete(running.id, Burned()), kJournalOk);
  EXPECT_EQ(DrainBurning("SN"), (std::vector<std::string>{"SN-0002", "SN-0005"}));

  // The record keeps both, void fields and all.
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("SN", "SN-0002", TimeRange{}, found), kJournalOk) << pool_->Detail();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].state, AttemptState::kVoid);
  EXPECT_EQ(found[0].voidBy, "sup");
  EXPECT_EQ(found[1].state, AttemptState::kBurned);
  ValueHold hold;
  ASSERT_EQ(FindHold(*pool_, "SN", "SN-0002", hold), kJournalOk);
  EXPECT_TRUE(hold.found);
  EXPECT_EQ(hold.holder.attemptId, found[1].id);
  int voids = 0;
  for (const BurnAttempt& a : All()) {
    if (a.state != AttemptState::kVoid) continue;
    ++voids;
    EXPECT_EQ(a.voidBy, "sup");
    EXPECT_FALSE(a.voidTime.empty());
    EXPECT_FALSE(a.voidReason.empty());
  }
  EXPECT_EQ(voids, 3);
  std::vector<BurnAttempt> listed;
  ASSERT_EQ(pool_->Unsettled(listed), kJournalOk);
  EXPECT_TRUE(listed.empty());
}

// A release goes by the same rule: a value in doubt under two items is
// released only under the item named.
TEST_F(PoolStore, ReleaseTakesTheNamedItem) {
  Import("SN", {"R1"});
  Import("BOARD", {"R1"});
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  BurnAttempt b = PoolAttempt("st1", {"BOARD"});
  ASSERT_EQ(pool_->Reserve(a, nullptr), kJournalOk) << pool_->Detail();
  ASSERT_EQ(pool_->Reserve(b, nullptr), kJournalOk) << pool_->Detail();
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(pool_->Recover("st1", inDoubt), kJournalOk);
  std::vector<BurnAttempt> done;
  EXPECT_EQ(pool_->Release(VoidRequest{"R1", "sup", "checked"}, &done), kJournalAmbiguous);
  EXPECT_NE(pool_->Detail().find("BOARD, SN"), std::string::npos) << pool_->Detail();
  EXPECT_EQ(Counts("SN").inDoubt + Counts("BOARD").inDoubt, 2);
  ASSERT_EQ(pool_->Release(VoidRequest{"R1", "sup", "checked", "BOARD"}, &done), kJournalOk)
      << pool_->Detail();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, b.id);
  EXPECT_EQ(Counts("BOARD").free, 1);
  EXPECT_EQ(Counts("SN").inDoubt, 1);
}

TEST_F(PoolStore, ImportRefusesWhatThePoolHasAndAddsRepeatsOnce) {
  PoolImportReport report;
  ASSERT_EQ(pool_->Import(PoolImport{"SN", {"A", "B", "A", "C", "A"}, "a.ids", "me"}, report),
            kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(report.added, 3);
  EXPECT_EQ(report.repeated, (std::vector<std::string>{"A", "A"}));
  EXPECT_TRUE(report.inPool.empty());

  ASSERT_EQ(pool_->Import(PoolImport{"SN", {"C", "D", "B"}, "b.ids", "me"}, report), kJournalOk);
  EXPECT_EQ(report.added, 1);
  EXPECT_EQ(report.inPool, (std::vector<std::string>{"C", "B"}));
  // The same value for another item is another value.
  ASSERT_EQ(pool_->Import(PoolImport{"MAC", {"A"}, "m.ids", "me"}, report), kJournalOk);
  EXPECT_EQ(report.added, 1);

  // An empty value or item, or a value PostgreSQL would cut short,
  // refuses the whole import.
  EXPECT_EQ(pool_->Import(PoolImport{"SN", {"E", ""}, "c.ids", "me"}, report), kJournalBadArgument);
  EXPECT_EQ(pool_->Import(PoolImport{"SN", {"E", std::string("F\0G", 3)}, "c.ids", "me"}, report),
            kJournalBadArgument);
  EXPECT_EQ(pool_->Import(PoolImport{"", {"E"}, "c.ids", "me"}, report), kJournalBadArgument);
  EXPECT_EQ(Counts("SN").free, 4);
  EXPECT_EQ(admin_.Sql("SELECT import_source || ' ' || import_by FROM velk.pool_value "
                       "WHERE item = 'SN' AND value = 'D'"),
            "b.ids me");

  // Values taken or burned are still in the pool: a second import of
  // them is refused.
  EXPECT_EQ(DrainBurning("SN"), (std::vector<std::string>{"A", "B", "C", "D"}));
  ASSERT_EQ(pool_->Import(PoolImport{"SN", {"D", "F"}, "d.ids", "me"}, report), kJournalOk);
  EXPECT_EQ(report.added, 1);
  EXPECT_EQ(report.inPool, (std::vector<std::string>{"D"}));
}

// Values go to the server in one text[] literal: none can end its element
// or the array early, and every byte comes back as it went in.
TEST_F(PoolStore, ImportedValuesRoundTripExactly) {
  const std::vector<std::string> values = {
      "say \"hi\"", "back\\slash", "a,b",     "{braces}",      "}",
      "{",          " lead",       "trail ",  "in side",       "NULL",
      "\"},{\"x",   "\\\"",        "x\",\"y", "序列号-甲乙丙", "'; DROP SCHEMA velk CASCADE; --",
      "\\",         "tab\there",   "a\"\"b"};
  PoolImportReport report;
  ASSERT_EQ(pool_->Import(PoolImport{"SN", values, "odd.ids", "me"}, report), kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(report.added, static_cast<std::int64_t>(values.size()));
  EXPECT_TRUE(report.inPool.empty());
  EXPECT_EQ(DrainBurning("SN"), values);

  // A second import of the same values finds every one in the pool.
  ASSERT_EQ(pool_->Import(PoolImport{"SN", values, "odd.ids", "me"}, report), kJournalOk);
  EXPECT_EQ(report.added, 0);
  EXPECT_EQ(report.inPool, values);
}

// The operator's log shows the heart of libpq's connection failures.
TEST(PoolMessages, ConnectionFailuresAreCutToTheirReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: No such file or "
       "directory  Is the server running locally and accepting connections on that socket?",
       "No such file or directory"},
      {"connection to server at \"db.line\" (10.0.0.5), port 5432 failed: Connection refused  "
       "Is the server running on that host and accepting TCP/IP connections?",
       "Connection refused"},
      {"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: FATAL:  password "
       "authentication failed for user \"line\"",
       "password authentication failed for user \"line\""},
      {"server closed the connection unexpectedly", "server closed the connection unexpectedly"},
      // The server's detail follows in brackets; an empty one is left out.
      {"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: FATAL:  the database "
       "system is not yet accepting connections DETAIL:  Consistent recovery state has not been "
       "yet reached.",
       "the database system is not yet accepting connections (Consistent recovery state has not "
       "been yet reached)"},
      {"connection to server on socket \"/tmp/x/.s.PGSQL.5432\" failed: FATAL:  the database "
       "system is starting up DETAIL:  ",
       "the database system is starting up"},
      {"FATAL:  terminating connection due to administrator command DETAIL: HINT:  Try again.",
       "terminating connection due to administrator command"},
      {"FATAL:  terminating connection due to administrator command CONTEXT: SQL statement "
       "\"SELECT pg_sleep(60)\" PL/pgSQL function velk.hold() line 1 at PERFORM",
       "terminating connection due to administrator command"},
  };
  for (const auto& [message, reason] : cases)
    EXPECT_EQ(velk::record::pg::Reason(message), reason) << message;
}

}  // namespace
}  // namespace velk::record::test
