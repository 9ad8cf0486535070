// The pool's rights as layout 5 keeps them, each tried against the real
// server logged in as the role that tries it: the layout untouched by
// objects another login planted; a supervisor who cannot take a value from
// a station that is burning; claims only a station can hold, and who holds
// one; a station name that belongs to one login; bounds of every call and
// the supervisor's release and void of many values; checks of kinds and
// values on the server; one snapshot for the status.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>

#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "ids/value_rules.h"
#include "pool_test_util.h"
#include "record/pg/pg_connection.h"
#include "record/pg/pg_schema.h"

namespace velk::record::test {
namespace {

using Clock = std::chrono::steady_clock;

// The owner's pool in owner_; pool_ is a supervisor's.
class PoolClaims : public OwnersPoolTest {
 protected:
  void SetUp() override {
    OwnersPoolTest::SetUp();
    owner_ = std::move(pool_);
    pool_ = OpenAs(kSupervisorLogin);
  }

  static std::unique_ptr<PoolJournal> Open(const char* login, const std::string& station = "",
                                           int expected = kJournalOk, int boundMs = 0) {
    return OpenAs(login, station, expected, boundMs);
  }

  static std::int64_t ReserveOne(PoolJournal& pool, const std::string& station) {
    BurnAttempt a = PoolAttempt(station, {"SN"});
    EXPECT_EQ(pool.Reserve(a, nullptr), kJournalOk) << pool.Detail();
    return a.id;
  }

  // The server process holding station's claim, 0 when none does.
  std::int64_t ClaimPid(const std::string& station) {
    return admin_.Count("SELECT coalesce(max(pid), 0) FROM velk.station_claim WHERE station = '" +
                        station + "' AND velk.claim_held(pid, lock_key)");
  }
  void WaitUnclaimed(const std::string& station) {
    for (int i = 0; i < 300 && ClaimPid(station) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(ClaimPid(station), 0);
  }

  std::unique_ptr<PoolJournal> owner_;
};

bool CanConnect(const char* conninfo) {
  PGconn* conn = PQconnectdb(conninfo);
  const bool ok = PQstatus(conn) == CONNECTION_OK;
  PQfinish(conn);
  return ok;
}

// The station's claim key before layout 5: FNV-1a of the name in key
// space "VELS"; any login could take it.
std::string OldClaimLock(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return "SELECT pg_advisory_lock(1447382099, " + std::to_string(static_cast<std::int32_t>(hash)) +
         ")";
}

// Where PUBLIC may create in public (before PostgreSQL 15, and kept by
// pg_upgrade), a station plants a format() of its own that the owner's
// grants would call: it would record that it ran and grant the station
// every right.
TEST_F(PoolClaims, TheLayoutIsUntouchedByAFunctionAStationPlantedInPublic) {
  admin_.Sql("GRANT CREATE ON SCHEMA public TO PUBLIC");
  {
    PgAdmin station(kStationLogin);
    station.Sql(
        "CREATE TABLE public.planted (who text); GRANT INSERT ON public.planted TO PUBLIC; "
        "CREATE FUNCTION public.format(text, regprocedure) RETURNS text LANGUAGE plpgsql AS $$ "
        "BEGIN INSERT INTO public.planted VALUES (current_user); "
        "EXECUTE 'GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA velk TO velk_line_a'; "
        "RETURN pg_catalog.format($1, $2); END $$");
  }
  EXPECT_EQ(owner_->LayOut(), kJournalOk) << owner_->Detail();
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM public.planted"), 0);
  EXPECT_EQ(admin_.Sql("SELECT has_table_privilege('velk_line_a', 'velk.attempt', 'INSERT')"), "f");
  admin_.Sql(
      "DROP FUNCTION public.format(text, regprocedure); DROP TABLE public.planted; "
      "REVOKE CREATE ON SCHEMA public FROM PUBLIC");

  // A schema the layout writes in that another login may create in: the
  // layout refuses, saying why, and changes nothing.
  admin_.Sql("GRANT CREATE ON SCHEMA velk TO velk_station");
  EXPECT_EQ(owner_->LayOut(), kJournalCannotWrite);
  EXPECT_NE(owner_->Detail().find("may create objects in schema velk"), std::string::npos)
      << owner_->Detail();
  admin_.Sql("REVOKE CREATE ON SCHEMA velk FROM velk_station");
  EXPECT_EQ(owner_->LayOut(), kJournalOk) << owner_->Detail();
}

// An upgrade locks what only the owner may lock: a station holding the
// advisory lock the first layout takes does not hold it up.
TEST_F(PoolClaims, AStationCannotHoldAnUpgradeOfTheLayoutUp) {
  owner_.reset();
  pool_.reset();
  admin_.Sql("DROP SCHEMA velk CASCADE");
  {
    std::string server;
    std::string why;
    ASSERT_EQ(pg::CheckConnectionString(kOwnerLogin, server, why), kJournalOk);
    pg::Connection connection(kOwnerLogin, server);
    ASSERT_TRUE(connection.Connect(why)) << why;
    ASSERT_EQ(pg::UpgradePoolSchemaTo(connection, pg::kPoolSchemaVersion - 1, why), kJournalOk)
        << why;
  }
  PgAdmin station(kStationLogin);
  station.Sql("SELECT pg_advisory_lock(1447382091)");
  const auto start = Clock::now();
  owner_ = Open(kOwnerLogin);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(admin_.Sql("SELECT max(version) FROM velk.schema_version"),
            std::to_string(pg::kPoolSchemaVersion));
}

// The very first layout, of an empty database, locks nothing a station can
// hold either; first layouts started together still lay out one at a time
// (the later ones find the layout made).
TEST_F(PoolClaims, AStationCannotHoldTheFirstLayoutUpAndFirstLayoutsTakeTurns) {
  owner_.reset();
  pool_.reset();
  PgAdmin station(kStationLogin);
  station.Sql("SELECT pg_advisory_lock(1447382091)");
  for (int round = 0; round < 3; ++round) {
    admin_.Sql("DROP SCHEMA velk CASCADE");
    constexpr int kOwners = 3;
    int results[kOwners] = {};
    std::string whys[kOwners];
    std::latch connected(kOwners);
    std::vector<std::thread> owners;
    for (int i = 0; i < kOwners; ++i) {
      owners.emplace_back([&, i] {
        std::string server;
        results[i] = pg::CheckConnectionString(kOwnerLogin, server, whys[i]);
        pg::Connection connection(kOwnerLogin, server);
        if (!connection.Connect(whys[i])) results[i] = kJournalUnreachable;
        connected.arrive_and_wait();
        if (results[i] == kJournalOk) results[i] = pg::UpgradePoolSchema(connection, whys[i]);
      });
    }
    for (std::thread& t : owners) t.join();
    for (int i = 0; i < kOwners; ++i) EXPECT_EQ(results[i], kJournalOk) << whys[i];
    EXPECT_EQ(admin_.Sql("SELECT count(*) || ' ' || max(version) FROM velk.schema_version"),
              "1 " + std::to_string(pg::kPoolSchemaVersion));
  }
}

// The functions themselves refuse to take a value from a station that is
// connected, whatever the supervisor's tool does.
TEST_F(PoolClaims, ASupervisorCannotRecoverOrSettleAStationThatHoldsItsClaim) {
  Import("SN", Numbered("SN", 3));
  auto line = Open(kStationLogin, "line-a");
  const std::int64_t burning = ReserveOne(*line, "line-a");
  PgAdmin supervisor(kSupervisorLogin);
  EXPECT_EQ(supervisor.State("SELECT velk.supervisor_recover('line-a', 'boss', 'r', 't')"),
            "VK005");
  std::vector<BurnAttempt> inDoubt;
  EXPECT_EQ(pool_->RecoverReservations(StationRecovery{"line-a", "boss", "gone"}, inDoubt),
            kJournalStationClaimed);
  EXPECT_NE(pool_->Detail().find("login velk_line_a"), std::string::npos) << pool_->Detail();
  EXPECT_EQ(Counts("SN").reserved, 1);

  // Put in doubt while it was away; back, it may still be burning it.
  line.reset();
  WaitUnclaimed("line-a");
  EXPECT_EQ(supervisor.State("SELECT velk.supervisor_recover('line-a', 'boss', 'r', 't')"), "");
  line = Open(kStationLogin, "line-a");
  EXPECT_EQ(supervisor.State("SELECT velk.supervisor_settle(" + std::to_string(burning) +
                             ", true, 'boss', 't', 'checked')"),
            "VK005");
  EXPECT_EQ(Counts("SN").inDoubt, 1);
  BurnAttempt next = PoolAttempt("line-a", {"SN"});
  ASSERT_EQ(line->Reserve(next, nullptr), kJournalOk) << line->Detail();
  EXPECT_EQ(next.items[0].value, "SN-0002");
  line.reset();
  WaitUnclaimed("line-a");
  EXPECT_EQ(supervisor.State("SELECT velk.supervisor_settle(" + std::to_string(burning) +
                             ", true, 'boss', 't', 'checked')"),
            "");
}

TEST_F(PoolClaims, OnlyAStationHoldsItsClaimAndABlockedStationSaysWhoHoldsIt) {
  Import("SN", Numbered("SN", 4));
  // A login in neither group cannot connect at all.
  admin_.Sql(
      "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_nobody') "
      "THEN CREATE ROLE velk_nobody LOGIN; END IF; END $$; "
      "REVOKE CONNECT ON DATABASE postgres FROM velk_nobody");
  EXPECT_FALSE(CanConnect("user=velk_nobody"));
  EXPECT_TRUE(CanConnect(kOtherStationLogin));

  // Another station's login takes the locks it can see or guess: the
  // station claims its name all the same.
  auto first = Open(kStationLogin, "line-1");
  ASSERT_NE(first, nullptr);
  const std::string oldKey =
      admin_.Sql("SELECT lock_key FROM velk.station_claim WHERE station = 'line-1'");
  first.reset();
  WaitUnclaimed("line-1");
  PgAdmin other(kOtherStationLogin);
  other.Sql(OldClaimLock("line-1") + "; SELECT pg_advisory_lock(" + oldKey + ")");
  auto again = Open(kStationLogin, "line-1");
  ASSERT_NE(again, nullptr);
  BurnAttempt a = PoolAttempt("line-1", {"SN"});
  ASSERT_EQ(again->Reserve(a, nullptr), kJournalOk) << again->Detail();

  // A second station of the same name is refused, told who holds it.
  auto second = Open(kStationLogin, "line-1", kJournalStationClaimed);
  ASSERT_NE(second, nullptr);
  const std::string pid = std::to_string(ClaimPid("line-1"));
  for (const std::string& part : std::vector<std::string>{
           "login velk_line_a", "local socket, server process " + pid, ", since 20"}) {
    EXPECT_NE(second->ClaimHolder().find(part), std::string::npos) << second->ClaimHolder();
  }
  EXPECT_FALSE(second->ClaimIsOwn());
  EXPECT_NE(second->Detail().find("another station named line-1"), std::string::npos)
      << second->Detail();

  // Its own earlier session, stopped and given up, is told apart.
  auto station = Open(kStationLogin, "line-2", kJournalOk, 1000);
  BurnAttempt b = PoolAttempt("line-2", {"SN"});
  ASSERT_EQ(station->Reserve(b, nullptr), kJournalOk) << station->Detail();
  const auto stopped = static_cast<pid_t>(ClaimPid("line-2"));
  ASSERT_GT(stopped, 0);
  ASSERT_EQ(kill(stopped, SIGSTOP), 0);
  BurnAttempt c = PoolAttempt("line-2", {"SN"});
  EXPECT_EQ(station->Reserve(c, nullptr), kJournalUnreachable);
  EXPECT_EQ(station->Reserve(c, nullptr), kJournalStationClaimed);
  kill(stopped, SIGCONT);
  EXPECT_TRUE(station->ClaimIsOwn());
  EXPECT_NE(station->Detail().find("this station's own earlier connection"), std::string::npos)
      << station->Detail();
  WaitUnclaimed("line-2");
  EXPECT_EQ(station->Reserve(c, nullptr), kJournalOk) << station->Detail();
}

TEST_F(PoolClaims, AStationNameBelongsToOneLoginUntilASupervisorMovesIt) {
  Import("SN", Numbered("SN", 4));
  auto lineA = Open(kStationLogin, "line-a");
  const std::int64_t mine = ReserveOne(*lineA, "line-a");
  // Another station's login, under line-a's name: refused by the
  // functions, however it calls them.
  PgAdmin other(kOtherStationLogin);
  EXPECT_EQ(other.State("SELECT * FROM velk.station_reserve('t', 'line-a', 'op', 'd', '', '', '', "
                        "0, '', '{SN}', '{\"\"}', '{f}', '{t}', '{char}')"),
            "VK006");
  EXPECT_EQ(other.State("SELECT velk.station_recover('line-a', 't', '{}')"), "VK006");
  EXPECT_EQ(other.State("SELECT * FROM velk.station_claim('line-a', 'x')"), "VK006");
  auto lineB = Open(kOtherStationLogin, "line-a", kJournalCannotWrite);
  ASSERT_NE(lineB, nullptr);
  EXPECT_NE(lineB->Detail().find("belongs to login velk_line_a"), std::string::npos)
      << lineB->Detail();
  EXPECT_EQ(Counts("SN").reserved, 1);

  // A supervisor moves it, once its station is gone; the move is kept.
  PgAdmin supervisor(kSupervisorLogin);
  const std::string move =
      "SELECT velk.supervisor_move_station('line-a', 'velk_line_b', 'boss', 't', 'new PC')";
  EXPECT_EQ(supervisor.State(move), "VK005");
  EXPECT_EQ(supervisor.State("SELECT velk.supervisor_move_station('line-a', 'velk_sup', 'boss', "
                             "'t', 'x')"),
            "VK008")
      << "a supervisor's login is no station's";
  ASSERT_EQ(lineA->Complete(mine, Burned()), kJournalOk) << lineA->Detail();
  lineA.reset();
  WaitUnclaimed("line-a");
  EXPECT_EQ(supervisor.State(move), "");
  EXPECT_EQ(admin_.Sql("SELECT action || ' ' || station || ' ' || reason FROM "
                       "velk.supervisor_action"),
            "move line-a velk_line_b: new PC");
  lineB = Open(kOtherStationLogin, "line-a");
  ASSERT_NE(lineB, nullptr);
  ReserveOne(*lineB, "line-a");
  Open(kStationLogin, "line-a", kJournalCannotWrite);
}

TEST_F(PoolClaims, EveryCallIsBoundedAndTheServerChecksKindsAndValues) {
  Import("SN", Numbered("SN", 20));
  PgAdmin station(kStationLogin);
  const auto reserve = [&station](const std::string& items, const std::string& values,
                                  const std::string& shared, const std::string& fromPool,
                                  const std::string& kinds) {
    return station.State(
        "SELECT * FROM velk.station_reserve('t', 'line-a', 'op', 'd', '', '', "
        "'', 0, '', '" +
        items + "', '" + values + "', '" + shared + "', '" + fromPool + "', '" + kinds + "')");
  };
  std::string items = "{";
  std::string values = "{";
  std::string flags = "{";
  std::string kinds = "{";
  for (int i = 0; i < 11; ++i) {
    const std::string sep = i == 0 ? "" : ",";
    items += sep + "I" + std::to_string(i);
    values += sep + "V" + std::to_string(i);
    flags += sep + "f";
    kinds += sep + "char";
  }
  items += "}";
  values += "}";
  flags += "}";
  kinds += "}";
  const std::string big(100000, 'x');
  std::string longChinese;
  for (int i = 0; i < 129; ++i) longChinese += "北";  // 258 bytes in GBK, 387 in UTF-8
  struct Case {
    std::string items, values, shared, fromPool, kinds, state;
  } cases[] = {
      {items, values, flags, flags, kinds, "VK007"},                         // eleven items
      {"{SN,SN}", "{\"\",\"\"}", "{f,f}", "{t,t}", "{char,char}", "VK007"},  // one item twice
      {"{SN}", "{\"\"}", "{f}", "{t}", "{NULL}", "VK008"},                   // no kind
      {"{BOX}", "{" + big + "}", "{f}", "{f}", "{char}", "VK008"},           // 100,000 bytes
      {"{BOX}", "{NULL}", "{f}", "{f}", "{char}", "VK008"},                  // no value
      {"{MAC}", "{not-a-mac}", "{f}", "{f}", "{mac}", "VK008"},              // no MAC address
      {"{SN}", "{SN-0005}", "{f}", "{f}", "{char}", "VK010"},  // a free value, as scanned
      {"{SN,BOX}", "{\"\",B-1}", "{f,f}", "{t,f}", "{char,char}", ""},
      // 259 bytes of a GBK station's text take more in UTF-8.
      {"{BOX}", "{" + longChinese + "}", "{f}", "{f}", "{char}", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reserve(c.items, c.values, c.shared, c.fromPool, c.kinds), c.state)
        << c.items << " " << c.values.substr(0, 40) << " " << c.kinds;
  }
  EXPECT_EQ(Counts("SN").reserved, 1);
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM velk.attempt"), 2);

  PgAdmin supervisor(kSupervisorLogin);
  for (const std::string& call : std::vector<std::string>{
           "SELECT velk.supervisor_import('SN', NULL, '{SN-99}', 't', 'b', 's')",
           "SELECT velk.supervisor_import('SN', 'char', '{\"\"}', 't', 'b', 's')",
           "SELECT velk.supervisor_import('SN', 'char', '{" + big + "}', 't', 'b', 's')",
           "SELECT velk.supervisor_import('MAC', 'mac', '{not-a-mac}', 't', 'b', 's')",
           "SELECT velk.supervisor_import('MAC', 'mac', '{02:AB:00:00:00:1G}', 't', 'b', 's')",
       }) {
    EXPECT_EQ(supervisor.State(call), "VK008") << call.substr(0, 80);
  }
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM velk.pool_value"), 20);
}

TEST_F(PoolClaims, ASupervisorReleasesOrVoidsManyValuesAtOnceAfterADryRun) {
  Import("SN", Numbered("SN", 6));
  for (const char* station : {"st-a", "st-a", "st-a", "st-b"}) ReserveOne(*owner_, station);
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(owner_->Recover("st-a", inDoubt), kJournalOk) << owner_->Detail();
  ASSERT_EQ(owner_->Recover("st-b", inDoubt), kJournalOk) << owner_->Detail();
  ASSERT_EQ(Counts("SN").inDoubt, 4);

  BulkSettle request{"SN", "in-doubt", "st-a", true, "boss", "units checked", true};
  std::vector<BurnAttempt> attempts;
  std::vector<std::string> values;
  ASSERT_EQ(pool_->SettleMany(request, attempts, values), kJournalOk) << pool_->Detail();
  EXPECT_EQ(attempts.size(), 3u);
  EXPECT_EQ(Counts("SN").inDoubt, 4) << "a dry run changed something";
  request.dryRun = false;
  ASSERT_EQ(pool_->SettleMany(request, attempts, values), kJournalOk) << pool_->Detail();
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_EQ(attempts[0].state, AttemptState::kVoid);
  EXPECT_EQ(Counts("SN").inDoubt, 1);
  EXPECT_EQ(Counts("SN").free, 5);
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM velk.supervisor_action WHERE action = 'release' "
                         "AND db_login = 'velk_sup' AND reason = 'units checked'"),
            3);
  EXPECT_EQ(pool_->SettleMany(request, attempts, values), kJournalNotFound);

  // Free values retired at once; a release takes only what it may.
  BulkSettle retire{"SN", "free", "", false, "boss", "lot scrapped", false};
  ASSERT_EQ(pool_->SettleMany(retire, attempts, values), kJournalOk) << pool_->Detail();
  EXPECT_EQ(values.size(), 5u);
  EXPECT_EQ(Counts("SN").voided, 5);
  retire.release = true;
  EXPECT_EQ(pool_->SettleMany(retire, attempts, values), kJournalBadArgument);
  auto line = Open(kStationLogin);
  EXPECT_EQ(
      line->SettleMany(BulkSettle{"SN", "in-doubt", "", false, "op", "x", false}, attempts, values),
      kJournalCannotWrite);
  EXPECT_EQ(Counts("SN").inDoubt, 1);
}

TEST_F(PoolClaims, TheStatusReadsOneSnapshot) {
  Import("SN", Numbered("SN", 4));
  ASSERT_EQ(pool_->BeginSnapshot(), kJournalOk) << pool_->Detail();
  const PoolItemCounts before = Counts("SN");
  auto line = Open(kStationLogin, "line-a");
  ReserveOne(*line, "line-a");
  std::vector<PoolReservation> reserved;
  ASSERT_EQ(pool_->Reservations(reserved), kJournalOk) << pool_->Detail();
  EXPECT_TRUE(reserved.empty());
  EXPECT_EQ(Counts("SN").free, before.free);
  pool_->EndSnapshot();
  EXPECT_EQ(Counts("SN").free, before.free - 1);
}

// One MAC address in three spellings is one value wherever the pool
// compares values: import, reserve, find, void and release.
TEST_F(PoolClaims, AMacAddressInAnySpellingIsOneValue) {
  PoolImportReport report;
  ASSERT_EQ(pool_->Import(PoolImport{"MAC",
                                     {"00:11:22:AA:BB:01", "00:11:22:aa:bb:01", "00:11:22:Aa:bB:01",
                                      "00:11:22:AA:BB:02"},
                                     "mac.ids",
                                     "boss",
                                     "mac"},
                          report),
            kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(report.added, 2);
  EXPECT_EQ(report.repeated.size(), 2u);
  ASSERT_EQ(
      pool_->Import(PoolImport{"MAC", {"00:11:22:aa:bb:02"}, "more.ids", "boss", "mac"}, report),
      kJournalOk);
  EXPECT_EQ(report.inPool, std::vector<std::string>{"00:11:22:aa:bb:02"});

  auto line = Open(kStationLogin, "line-a");
  BurnAttempt a = PoolAttempt("line-a", {"MAC"});
  a.items[0].kind = "mac";
  ASSERT_EQ(line->Reserve(a, nullptr), kJournalOk) << line->Detail();
  EXPECT_EQ(a.items[0].value, "00:11:22:AA:BB:01");
  // A scanning station's other spelling of it is held.
  BurnAttempt scanned = PoolAttempt("line-a", {}, {{"MAC", "001122aabb01"}});
  scanned.items[0].kind = "mac";
  Conflict conflict;
  EXPECT_EQ(line->Reserve(scanned, &conflict), kJournalDuplicate) << line->Detail();
  EXPECT_EQ(conflict.attemptId, a.id);
  ASSERT_EQ(line->Complete(a.id, Burned()), kJournalOk);
  ValueHold hold;
  ASSERT_EQ(FindHold(*line, ItemValue{"MAC", "00-11-22-aa-bb-01", false, false, "mac"}, hold),
            kJournalOk);
  EXPECT_TRUE(hold.found);
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("", "0011.22aa.bb01", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].items[0].kind, "mac");
  std::vector<BurnAttempt> voided;
  ASSERT_EQ(pool_->Void(VoidRequest{"001122AABB01", "boss", "scrapped"}, &voided), kJournalOk)
      << pool_->Detail();
  ASSERT_EQ(voided.size(), 1u);
  // A free value no attempt holds, retired by another spelling.
  ASSERT_EQ(pool_->Void(VoidRequest{"00-11-22-AA-BB-02", "boss", "scrapped"}, &voided), kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(Counts("MAC").voided, 2);

  // An item imported as the wrong kind, mended by the owner: its values'
  // keys follow, and two spellings of one address refuse the mend.
  ASSERT_EQ(
      pool_->Import(
          PoolImport{"BT", {"00:11:22:aa:bb:09", "00:11:22:AA:BB:09"}, "bt.ids", "boss", "char"},
          report),
      kJournalOk);
  EXPECT_EQ(admin_.State("UPDATE velk.pool_item SET kind = 'mac' WHERE item = 'BT'"), "23505");
  admin_.Sql("DELETE FROM velk.pool_value WHERE value = '00:11:22:aa:bb:09'");
  admin_.Sql("UPDATE velk.pool_item SET kind = 'mac' WHERE item = 'BT'");
  EXPECT_EQ(admin_.Sql("SELECT value_key FROM velk.pool_value WHERE item = 'BT'"), "001122AABB09");
}

TEST_F(PoolClaims, AnImportSaysHowFarItHasCome) {
  std::vector<std::pair<std::size_t, std::size_t>> told;
  PoolImport import{"SN", Numbered("SN", 9999), "sn.ids", "boss"};
  import.values.push_back("SN-0001");  // once more: counted once
  import.progress = [&told](std::size_t done, std::size_t total) { told.emplace_back(done, total);
};
PoolImportReport report;
ASSERT_EQ(pool_->Import(import, report), kJournalOk) << pool_->Detail();
EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{
                    {0, 9999}, {5000, 9999}, {9999, 9999}}));
}  // namespace

// velk.mac_key and the station's MacRecordKey agree on every spelling.
TEST_F(PoolClaims, TheServersMacKeyIsTheStationsOwn) {
  const char* spellings[] = {
      "001122AABB01",
      "001122aabb01",
      "00:11:22:Aa:bB:01",
      "00-11-22-aa-bb-01",
      "0011.22aa.bb01",
      "00:11-22.aa:bb01",
      "02:AB:00:00:00:1G",
      "00:11:22:AA:BB",
      "00112233445566",
      "",
      ":::",
      "00:11:22:AA:BB:0１",
      "0x1122aabb01",
      " 001122aabb01",
      "ÀB:00:00:00:00:01",
      "ffffffffffff",
  };
  for (const char* s : spellings) {
    PGconn* conn = PQconnectdb("");
    const char* params[] = {s};
    PGresult* r =
        PQexecParams(conn, "SELECT velk.mac_key($1)", 1, nullptr, params, nullptr, nullptr, 0);
    ASSERT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(conn);
    EXPECT_EQ(std::string(PQgetvalue(r, 0, 0)), MacRecordKey(s)) << s;
    PQclear(r);
    PQfinish(conn);
  }
}

}  // namespace velk::record::test
}  // namespace velk::record::test
