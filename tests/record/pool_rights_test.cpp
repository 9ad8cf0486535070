// The pool's rights, logged in as each of the site's roles: the owner lays
// the pool out; stations and supervisors read every table but change rows
// only through their own role's functions; a station completes and
// recovers only its own login's attempts; who acted is kept by login.
#include <gtest/gtest.h>

#include "pool_test_util.h"
#include "record/pg/pg_schema.h"

namespace velk::record::test {
namespace {

constexpr const char* kNoPrivilege = "42501";

class PoolRights : public OwnersPoolTest {
 protected:
  static std::unique_ptr<PoolJournal> Open(const char* login, const std::string& station = "") {
    return OpenAs(login, station);
  }

  // One reserved attempt of station through login; its id.
  static std::int64_t ReserveOne(PoolJournal& pool, const std::string& station) {
    BurnAttempt a = PoolAttempt(station, {"SN"});
    EXPECT_EQ(pool.Reserve(a, nullptr), kJournalOk) << pool.Detail();
    return a.id;
  }
};

TEST_F(PoolRights, StationsAndSupervisorsReadButCannotChangeAnyTableDirectly) {
  Import("SN", Numbered("SN", 2));
  const std::int64_t id = ReserveOne(*pool_, "st1");
  // Each table with a column of its own.
  const std::pair<const char*, const char*> tables[] = {
      {"attempt", "state"},        {"attempt_value", "value"},      {"pool_value", "state"},
      {"pool_item", "kind"},       {"supervisor_action", "reason"}, {"schema_version", "version"},
      {"attempt_label", "printer"}};
  for (const char* login : {kStationLogin, kSupervisorLogin}) {
    PgAdmin as(login);
    for (const auto& [table, column] : tables) {
      const std::string t = std::string("velk.") + table;
      EXPECT_EQ(as.State("SELECT count(*) FROM " + t), "") << login << " reads " << t;
      for (const std::string& sql :
           {"INSERT INTO " + t + " SELECT * FROM " + t + " LIMIT 1",
            "UPDATE " + t + " SET " + column + " = " + column, "DELETE FROM " + t, "TRUNCATE " + t,
            "ALTER TABLE " + t + " ADD COLUMN x text", "DROP TABLE " + t + " CASCADE",
            "SELECT 1 FROM " + t + " FOR UPDATE"}) {
        EXPECT_EQ(as.State(sql), kNoPrivilege) << login << ": " << sql;
      }
    }
    EXPECT_EQ(as.State("SELECT nextval('velk.attempt_id_seq')"), kNoPrivilege) << login;
    EXPECT_EQ(as.State("CREATE TABLE velk.mine (x int)"), kNoPrivilege) << login;
  }
  EXPECT_EQ(admin_.Sql("SELECT state FROM velk.attempt WHERE id = " + std::to_string(id)),
            "reserved");
  EXPECT_EQ(Counts("SN").free, 1);
}

// Each group may execute its own functions only; nobody else may execute
// any (PUBLIC has no right).
TEST_F(PoolRights, EachGroupExecutesOnlyItsOwnFunctions) {
  Import("SN", Numbered("SN", 2));
  const std::int64_t id = ReserveOne(*pool_, "st1");
  const std::string n = std::to_string(id);
  const std::string supervisorCalls[] = {
      "SELECT velk.supervisor_import('SN', 'char', '{SN-9}', 't', 'x', 'f')",
      "SELECT * FROM velk.supervisor_holders('SN-0001')",
      "SELECT velk.supervisor_settle(" + n + ", false, 'x', 't', 'r')",
      "SELECT velk.supervisor_recover('st1', 'x', 'r', 't')",
      "SELECT velk.supervisor_settle_value('SN', 'SN-0002', false, 'x', 't', 'r')",
  };
  const std::string stationCalls[] = {
      "SELECT * FROM velk.station_reserve('t', 'st9', 'op', 'd', '', '', '', 0, '', '{SN}', "
      "'{\"\"}', '{f}', '{t}', '{char}')",
      "SELECT * FROM velk.station_complete(" + n + ", 'burned', 't', 0, '', true, '')",
      "SELECT * FROM velk.station_set_aside(" + n + ", 'SN', 'r', 'st1', 't', 0)",
      "SELECT velk.station_recover('st1', 't', '{}')",
      "SELECT velk.station_abandon('st1', 't', 't')",
      "SELECT velk.station_record_label(" + n + ", false, 't', 'file:x', '', '')",
  };
  admin_.Sql(
      "DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_nobody') "
      "THEN CREATE ROLE velk_nobody LOGIN; END IF; END $$; "
      "GRANT USAGE ON SCHEMA velk TO velk_nobody; "
      // Even given CONNECT by hand (the layout grants it to the groups only).
      "GRANT CONNECT ON DATABASE postgres TO velk_nobody");
  PgAdmin station(kStationLogin);
  PgAdmin supervisor(kSupervisorLogin);
  PgAdmin nobody("user=velk_nobody");
  for (const std::string& call : supervisorCalls) {
    EXPECT_EQ(station.State(call), kNoPrivilege) << call;
    EXPECT_EQ(nobody.State(call), kNoPrivilege) << call;
  }
  for (const std::string& call : stationCalls) {
    EXPECT_EQ(supervisor.State(call), kNoPrivilege) << call;
    EXPECT_EQ(nobody.State(call), kNoPrivilege) << call;
  }
  EXPECT_EQ(admin_.Sql("SELECT state FROM velk.attempt WHERE id = " + n), "reserved");
  EXPECT_EQ(Counts("SN").free, 1);
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM velk.supervisor_action"), 0);
}

TEST_F(PoolRights, AStationCompletesAndRecoversOnlyItsOwnLoginsAttempts) {
  Import("SN", Numbered("SN", 4));
  auto lineA = Open(kStationLogin);
  auto lineB = Open(kOtherStationLogin);
  const std::int64_t mine = ReserveOne(*lineA, "st-a");
  const std::int64_t kept = ReserveOne(*lineA, "st-a");

  // Another login cannot complete it, neither burned nor failed (which
  // would free its value while the device may be receiving it).
  EXPECT_EQ(lineB->Complete(mine, Failed()), kJournalNotReserved);
  EXPECT_NE(lineB->Detail().find("velk_line_a"), std::string::npos) << lineB->Detail();
  EXPECT_EQ(lineB->SetAside(mine, "SN", "not mine"), kJournalNotReserved);
  // The station name is another login's: its recovery under it is refused.
  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(lineB->Recover("st-a", inDoubt), kJournalCannotWrite) << lineB->Detail();
  EXPECT_TRUE(inDoubt.empty());
  EXPECT_EQ(Counts("SN").reserved, 2);

  EXPECT_EQ(lineA->Complete(mine, Burned()), kJournalOk) << lineA->Detail();
  ASSERT_EQ(lineA->Recover("st-a", inDoubt), kJournalOk) << lineA->Detail();
  ASSERT_EQ(inDoubt.size(), 1u);
  EXPECT_EQ(inDoubt[0].id, kept);
  EXPECT_EQ(inDoubt[0].dbLogin, "velk_line_a");
  const PoolItemCounts c = Counts("SN");
  EXPECT_EQ(c.burned, 1);
  EXPECT_EQ(c.inDoubt, 1);
  EXPECT_EQ(c.free, 2);

  // A station has no supervisor's operations.
  PoolImportReport report;
  EXPECT_EQ(lineA->Import(PoolImport{"SN", {"SN-9"}, "x.ids", "op"}, report), kJournalCannotWrite);
  EXPECT_NE(lineA->Detail().find("permission denied"), std::string::npos) << lineA->Detail();
  std::vector<BurnAttempt> released;
  EXPECT_EQ(lineA->Release(VoidRequest{inDoubt[0].items[0].value, "op", "checked"}, &released),
            kJournalCannotWrite);
  EXPECT_EQ(lineA->Void(VoidRequest{inDoubt[0].items[0].value, "op", "scrap"}, &released),
            kJournalCannotWrite);
  StationRecovery recovery{"st-a", "op", "gone"};
  EXPECT_EQ(lineA->RecoverReservations(recovery, inDoubt), kJournalCannotWrite);
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM velk.supervisor_action"), 0);
}

// A station keeps the first label of its own login's attempts only, burned
// or still reserved; a reprint, of any burned attempt, needs a reason; each
// label keeps the login that put it out.
TEST_F(PoolRights, AStationKeepsLabelsOfItsOwnAttemptsAndReprintsOfAnyBurnedOne) {
  Import("SN", Numbered("SN", 4));
  auto lineA = Open(kStationLogin);
  auto lineB = Open(kOtherStationLogin);
  const std::int64_t burned = ReserveOne(*lineA, "st-a");
  ASSERT_EQ(lineA->Complete(burned, Burned()), kJournalOk) << lineA->Detail();
  const std::int64_t reserved = ReserveOne(*lineA, "st-a");
  const std::int64_t failed = ReserveOne(*lineA, "st-a");
  ASSERT_EQ(lineA->Complete(failed, Failed()), kJournalOk) << lineA->Detail();

  const LabelPrint first{false, "", "file:out", "", ""};
  const LabelPrint reprint{true, "", "cups:labels", "bob", "torn"};
  EXPECT_EQ(lineA->RecordLabel(burned, first), kJournalOk) << lineA->Detail();
  EXPECT_EQ(lineA->RecordLabel(reserved, first), kJournalOk) << lineA->Detail();
  EXPECT_EQ(lineA->RecordLabel(failed, first), kJournalCannotWrite);
  EXPECT_NE(lineA->Detail().find("failed"), std::string::npos) << lineA->Detail();
  EXPECT_EQ(lineB->RecordLabel(burned, first), kJournalCannotWrite);
  EXPECT_EQ(lineB->RecordLabel(reserved, reprint), kJournalCannotWrite);
  EXPECT_EQ(lineB->RecordLabel(burned, LabelPrint{true, "", "cups:labels", "bob", ""}),
            kJournalBadArgument);
  EXPECT_EQ(lineB->RecordLabel(burned, LabelPrint{false, "", std::string(2000, 'p'), "", ""}),
            kJournalBadArgument);
  EXPECT_EQ(lineB->RecordLabel(burned, reprint), kJournalOk) << lineB->Detail();
  EXPECT_EQ(admin_.Sql("SELECT string_agg(attempt_id || ' ' || reprint || ' ' || db_login, ', ' "
                       "ORDER BY id) FROM velk.attempt_label"),
            std::to_string(burned) + " false velk_line_a, " + std::to_string(reserved) +
                " false velk_line_a, " + std::to_string(burned) + " true velk_line_b");
  std::vector<LabelPrint> labels;
  ASSERT_EQ(lineB->LabelsOf(burned, labels), kJournalOk) << lineB->Detail();
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[1].by, "bob");
  EXPECT_EQ(labels[1].reason, "torn");
}

// The supervisor's tools as a supervisor's login: import, recover a
// station, release, void; the record keeps who acted by login.
TEST_F(PoolRights, ASupervisorImportsRecoversReleasesAndVoidsAndEveryActIsKeptByLogin) {
  auto supervisor = Open(kSupervisorLogin);
  PoolImportReport report;
  ASSERT_EQ(supervisor->Import(PoolImport{"SN", Numbered("SN", 3), "sn.ids", "boss"}, report),
            kJournalOk)
      << supervisor->Detail();
  EXPECT_EQ(admin_.Sql("SELECT string_agg(DISTINCT import_db_login, ',') FROM velk.pool_value"),
            "velk_sup");

  auto line = Open(kStationLogin);
  const std::int64_t gone = ReserveOne(*line, "st-gone");
  const std::int64_t burned = ReserveOne(*line, "st-a");
  ASSERT_EQ(line->Complete(burned, Burned()), kJournalOk) << line->Detail();

  std::vector<BurnAttempt> inDoubt;
  ASSERT_EQ(supervisor->RecoverReservations(StationRecovery{"st-gone", "boss", "retired"}, inDoubt),
            kJournalOk)
      << supervisor->Detail();
  ASSERT_EQ(inDoubt.size(), 1u);
  EXPECT_EQ(inDoubt[0].id, gone);
  std::vector<BurnAttempt> done;
  ASSERT_EQ(supervisor->Release(VoidRequest{inDoubt[0].items[0].value, "boss", "checked"}, &done),
            kJournalOk)
      << supervisor->Detail();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].voidDbLogin, "velk_sup");
  EXPECT_EQ(done[0].dbLogin, "velk_line_a");
  ASSERT_EQ(supervisor->Void(VoidRequest{"SN-0002", "boss", "scrapped"}, &done), kJournalOk)
      << supervisor->Detail();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].id, burned);

  EXPECT_EQ(admin_.Sql("SELECT string_agg(action || ':' || by_login || ':' || db_login, ',' "
                       "ORDER BY id) FROM velk.supervisor_action"),
            "recover:boss:velk_sup,release:boss:velk_sup,void:boss:velk_sup");
  const PoolItemCounts c = Counts("SN");
  EXPECT_EQ(c.free, 2);
  EXPECT_EQ(c.voided, 1);
}

TEST_F(PoolRights, OnlyTheOwnerLaysOutAndItsToolGrantsRightsAgain) {
  // An older layout: the stations' and supervisors' logins refuse it,
  // naming the owner's tool, and change nothing.
  pool_.reset();
  admin_.Sql("DROP SCHEMA velk CASCADE");
  for (const char* login : {kStationLogin, kSupervisorLogin}) {
    std::unique_ptr<PoolJournal> pool;
    std::string detail;
    EXPECT_EQ(OpenPoolJournal(login, pool, detail), kJournalCannotWrite) << login;
    EXPECT_NE(detail.find("VelkSN --pool-layout"), std::string::npos) << detail;
  }
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM pg_namespace WHERE nspname = 'velk'"), 0);
  pool_ = Open(kOwnerLogin);
  ASSERT_NE(pool_, nullptr);
  EXPECT_EQ(admin_.Sql("SELECT string_agg(DISTINCT tableowner, ',') FROM pg_tables "
                       "WHERE schemaname = 'velk'"),
            "velk_owner");
  EXPECT_EQ(admin_.Sql("SELECT string_agg(DISTINCT pg_get_userbyid(proowner), ',') "
                       "FROM pg_proc WHERE pronamespace = 'velk'::regnamespace"),
            "velk_owner");

  // Rights taken away (as for a group made after the layout) come back
  // with the owner's tool.
  admin_.Sql("REVOKE ALL ON ALL FUNCTIONS IN SCHEMA velk FROM velk_supervisor");
  auto supervisor = Open(kSupervisorLogin);
  PoolImportReport report;
  EXPECT_EQ(supervisor->Import(PoolImport{"SN", {"SN-1"}, "sn.ids", "boss"}, report),
            kJournalCannotWrite);
  auto line = Open(kStationLogin);
  EXPECT_EQ(line->LayOut(), kJournalCannotWrite) << "a station may not grant";
  ASSERT_EQ(pool_->LayOut(), kJournalOk) << pool_->Detail();
  EXPECT_EQ(supervisor->Import(PoolImport{"SN", {"SN-1"}, "sn.ids", "boss"}, report), kJournalOk)
      << supervisor->Detail();
}

}  // namespace
}  // namespace velk::record::test
