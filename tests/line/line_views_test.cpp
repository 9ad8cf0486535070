// The pool's views of the line, read by SQL against the real server as a
// login of the group role velk_viewer: the figures over small records
// (first passes, reserved attempts left out, an idle station undefined, the
// last 24 hours, times as timestamps), and that the viewer may read those
// views and do nothing else; velk-line's reader of them, which reads only
// what changed, seeing what a reader of everything sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "line/pool_source.h"
#include "record/pg/pg_schema.h"
#include "tests/record/pool_test_util.h"

namespace velk::record::test {
namespace {

constexpr const char* kNoPrivilege = "42501";
constexpr const char* kViewerLogin = "user=velk_watch";
const char* const kViews[] = {"line_attempt",       "line_station_hour",  "line_failure_hour",
                              "line_first_attempt", "line_station_yield", "line_time_per_unit",
                              "line_pool_item",     "line_pool_left",     "line_station",
                              "line_pool_value"};

class LineViews : public OwnersPoolTest {
 protected:
  void SetUp() override {
    OwnersPoolTest::SetUp();
    admin_.Sql(
        "DO $$ BEGIN "
        "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_viewer') THEN "
        "  CREATE ROLE velk_viewer NOLOGIN; END IF; "
        "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_watch') THEN "
        "  CREATE ROLE velk_watch LOGIN IN ROLE velk_viewer; END IF; "
        "END $$; GRANT CONNECT ON DATABASE postgres TO velk_viewer");
    // The group made after the layout gets its rights at the next one.
    ASSERT_EQ(pool_->LayOut(), kJournalOk) << pool_->Detail();
  }

  // An attempt of station on unit (a simulated device's name) taking an SN
  // from the pool, completed as state says ("burned", "failed",
  // "in-doubt"; "reserved" leaves it), started minutesAgo.
  std::int64_t Attempt(const std::string& station, const std::string& unit, const char* state,
                       int minutesAgo) {
    BurnAttempt a = PoolAttempt(station, {"SN"});
    a.unit.simName = unit;
    EXPECT_EQ(pool_->Reserve(a, nullptr), kJournalOk) << pool_->Detail();
    const std::string s = state;
    if (s != "reserved") {
      Completion done = s == "burned" ? Burned() : Failed();
      done.inDoubt = s == "in-doubt";
      EXPECT_EQ(pool_->Complete(a.id, done), kJournalOk) << pool_->Detail();
    }
    const std::string at = "to_char((now() - interval '" + std::to_string(minutesAgo) +
                           " minutes') AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
    const std::string end = "to_char((now() - interval '" + std::to_string(minutesAgo) +
                            " minutes' + interval '2 seconds') AT TIME ZONE 'UTC', "
                            "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
    admin_.Sql("UPDATE velk.attempt SET start_time = " + at + ", end_time = CASE WHEN end_time " +
               "IS NULL THEN NULL ELSE " + end + " END WHERE id = " + std::to_string(a.id) +
               "; UPDATE velk.pool_value SET reserved_time = " + at +
               " WHERE attempt_id = " + std::to_string(a.id));
    return a.id;
  }
};

TEST_F(LineViews, TheViewerReadsItsViewsAndNothingElse) {
  Import("SN", Numbered("SN", 3));
  Attempt("A", "u1", "burned", 5);
  for (int round = 0; round < 2; ++round) {  // and again after another layout
    PgAdmin viewer(kViewerLogin);
    for (const char* view : kViews) {
      const std::string v = std::string("velk.") + view;
      EXPECT_EQ(viewer.State("SELECT * FROM " + v), "") << v;
      for (const std::string& sql : {"INSERT INTO " + v + " SELECT * FROM " + v, "DELETE FROM " + v,
                                     "SELECT * FROM " + v + " FOR UPDATE", "DROP VIEW " + v,
                                     "CREATE OR REPLACE VIEW " + v + " AS SELECT 1"}) {
        EXPECT_NE(viewer.State(sql), "") << sql;
      }
    }
    // Of every relation of the schema, the viewer may select from the views
    // only, and hold no other right on anything; no function of the schema
    // is its to call, and it may create nothing there.
    EXPECT_EQ(
        admin_.Sql("SELECT string_agg(c.relname || ' ' || p, ', ' ORDER BY c.relname, p) "
                   "FROM pg_class c, unnest(ARRAY['SELECT', 'INSERT', 'UPDATE', 'DELETE', "
                   "'TRUNCATE', 'REFERENCES', 'TRIGGER']) p "
                   "WHERE c.relnamespace = 'velk'::regnamespace AND c.relkind IN ('r', 'v', 'S') "
                   "AND (CASE WHEN c.relkind = 'S' THEN has_sequence_privilege('velk_watch', "
                   "c.oid, 'USAGE,SELECT,UPDATE') ELSE has_table_privilege('velk_watch', c.oid, p) "
                   "END) <> (c.relkind = 'v' AND p = 'SELECT')"),
        "");
    EXPECT_EQ(admin_.Count("SELECT count(*) FROM pg_class WHERE relnamespace = "
                           "'velk'::regnamespace AND relkind = 'v'"),
              static_cast<std::int64_t>(std::size(kViews)));
    EXPECT_EQ(admin_.Sql("SELECT string_agg(p.proname, ', ') FROM pg_proc p WHERE p.pronamespace "
                         "= 'velk'::regnamespace AND has_function_privilege('velk_watch', p.oid, "
                         "'EXECUTE')"),
              "");
    EXPECT_EQ(admin_.Sql("SELECT has_schema_privilege('velk_watch', 'velk', 'CREATE')"), "f");
    for (const char* table : {"attempt", "attempt_value", "pool_value", "pool_item",
                              "supervisor_action", "schema_version", "station_claim"}) {
      EXPECT_EQ(viewer.State(std::string("SELECT * FROM velk.") + table), kNoPrivilege) << table;
    }
    for (const char* call :
         {"SELECT velk.mac_key('00:11:22:33:44:55')", "SELECT velk.claim_held(1, 1)",
          "SELECT velk.supervisor_import('SN', 'char', '{SN-9}', 't', 'x', 'f')",
          "SELECT velk.station_recover('A', 't', '{}')", "SELECT nextval('velk.attempt_id_seq')",
          "CREATE TABLE velk.mine (x int)", "CREATE VIEW velk.mine AS SELECT 1"}) {
      EXPECT_EQ(viewer.State(call), kNoPrivilege) << call;
    }
    ASSERT_EQ(pool_->LayOut(), kJournalOk) << pool_->Detail();
  }
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM velk.attempt"), 1);
}

TEST_F(LineViews, FiguresOverSmallRecords) {
  Import("SN", Numbered("SN", 20));
  // A: u1 burned at once; u2 failed, then burned (not a first pass); u3
  // burning now (left out).
  Attempt("A", "u1", "burned", 30);
  Attempt("A", "u2", "failed", 20);
  Attempt("A", "u2", "burned", 10);
  Attempt("A", "u3", "reserved", 1);
  // B: only a burn running: no yield (no row), not 0 %.
  Attempt("B", "u4", "reserved", 2);
  // C: u5 first tried 25 hours ago (not in the last 24 hours), burned now;
  // u6 in doubt 23 hours ago (in them).
  Attempt("C", "u5", "failed", 25 * 60);
  Attempt("C", "u5", "burned", 3);
  Attempt("C", "u6", "in-doubt", 23 * 60);

  PgAdmin viewer(kViewerLogin);
  EXPECT_EQ(viewer.Sql("SELECT string_agg(station || ':' || units_attempted || '/' || "
                       "units_first_pass || '=' || first_pass_yield, ' ' ORDER BY station) "
                       "FROM velk.line_station_yield"),
            "A:2/1=0.5 C:1/0=0");
  EXPECT_EQ(viewer.Sql("SELECT count(*) FROM velk.line_station_yield WHERE station = 'B'"), "0");
  // Times are timestamps with a time zone, the same instants as the text.
  EXPECT_EQ(viewer.Sql("SELECT DISTINCT pg_typeof(start_time)::text FROM velk.line_attempt"),
            "timestamp with time zone");
  EXPECT_EQ(admin_.Sql("SELECT bool_and(l.start_time = a.start_time::timestamptz) FROM "
                       "velk.line_attempt l JOIN velk.attempt a USING (id)"),
            "t");
  // By station and hour; the in-doubt attempt counted as a failure cause.
  EXPECT_EQ(viewer.Sql("SELECT sum(burned) || '/' || sum(failed) || '/' || sum(in_doubt) || '/' "
                       "|| sum(reserved) FROM velk.line_station_hour"),
            "3/2/1/2");
  EXPECT_EQ(viewer.Sql("SELECT sum(attempts) FROM velk.line_failure_hour WHERE result_code = "
                       "1160 AND cause = 'write failed'"),
            "3");
  EXPECT_EQ(viewer.Sql("SELECT sum(burned) || ' ' || min(median_seconds) FROM "
                       "velk.line_time_per_unit"),
            "3 2");
  // 20 values: 3 burned, 2 reserved, 1 in doubt, 14 free (the failed
  // ones' went back); taken in the last hour: the 3 burned of A and C
  // within it, the 2 reserved.
  EXPECT_EQ(viewer.Sql("SELECT free || ' ' || reserved || ' ' || burned || ' ' || in_doubt || ' "
                       "' || taken_last_hour || ' ' || round(hours_left::numeric, 2) FROM "
                       "velk.line_pool_left WHERE item = 'SN'"),
            "14 2 3 1 5 2.80");
  EXPECT_EQ(viewer.Sql("SELECT string_agg(station || ':' || connected || ':' || in_doubt || ':' || "
                       "reserved || ':' || (last_burn IS NOT NULL), ' ' ORDER BY station) FROM "
                       "velk.line_station"),
            "A:false:0:1:true B:false:0:1:false C:false:1:0:true");
}

TEST_F(LineViews, AStationIsConnectedWhileItHoldsItsClaim) {
  Import("SN", Numbered("SN", 2));
  {
    auto station = OpenAs(kOwnerLogin, "line-7");
    ASSERT_NE(station, nullptr);
    BurnAttempt a = PoolAttempt("line-7", {"SN"});
    ASSERT_EQ(station->Reserve(a, nullptr), kJournalOk) << station->Detail();
    PgAdmin viewer(kViewerLogin);
    EXPECT_EQ(viewer.Sql("SELECT connected FROM velk.line_station WHERE station = 'line-7'"), "t");
  }
  PgAdmin viewer(kViewerLogin);
  EXPECT_EQ(viewer.Sql("SELECT connected FROM velk.line_station WHERE station = 'line-7'"), "f");
}

// A gang holds a claim per slot beside the station's, which only one of its
// sessions takes: it is connected while any of them is held, and a gang
// whose sessions are killed is not.
TEST_F(LineViews, AGangIsConnectedWhileItsSlotsHoldTheirClaims) {
  Import("SN", Numbered("SN", 4));
  const auto open = [](const std::string& slot) {
    PoolSession session{"gang-1", 0};
    session.slot = slot;
    session.process = "gang-process";
    std::unique_ptr<PoolJournal> pool;
    std::string detail;
    EXPECT_EQ(OpenPoolJournal(kOwnerLogin, session, pool, detail), kJournalOk) << detail;
    BurnAttempt a = PoolAttempt("gang-1", {"SN"});
    a.unit.slot = slot;
    if (pool != nullptr) {
      EXPECT_EQ(pool->Reserve(a, nullptr), kJournalOk) << pool->Detail();
    }
    return pool;
  };
  PgAdmin viewer(kViewerLogin);
  const std::string connected =
      "SELECT coalesce(string_agg(station || ':' || connected, ' '), '-') FROM velk.line_station "
      "WHERE station = 'gang-1'";
  auto window = open("");
  auto a1 = open("A1");
  auto a2 = open("A2");
  ASSERT_TRUE(window && a1 && a2);
  EXPECT_EQ(viewer.Sql(connected), "gang-1:true");
  // The station's claim goes with the session that held it; the slots'
  // stay.
  window.reset();
  EXPECT_EQ(viewer.Sql(connected), "gang-1:true");
  // Killed: the server ends the slots' sessions and their locks go.
  EXPECT_EQ(admin_.Sql("SELECT count(pg_catalog.pg_terminate_backend(pid)) FROM velk.slot_claim "
                       "WHERE station = 'gang-1'"),
            "2");
  std::string shown;
  for (int i = 0; i < 300 && (shown = viewer.Sql(connected)) != "gang-1:false"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(shown, "gang-1:false");
}

// The times kept beside the text follow it whenever it is written; a text
// that names no time keeps none and never fails the write.
TEST_F(LineViews, TheKeptTimesFollowTheText) {
  Import("SN", Numbered("SN", 2));
  const std::string id = std::to_string(Attempt("A", "u1", "burned", 5));
  const std::string where = " FROM velk.attempt WHERE id = " + id;
  const std::string changed = admin_.Sql("SELECT changed_at" + where);
  struct Case {
    const char* text;
    bool kept;  // start_at is the text's time; else NULL
  } cases[] = {
      {"2024-05-01T08:30:12.345Z", true},
      {"2024-02-31T08:30:12.345Z", false},  // no such day
      {"2024-05-01T25:30:12.345Z", false},
      {"2024-05-01 08:30:12", false},  // not the record's form
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(admin_.State(std::string("UPDATE velk.attempt SET start_time = '") + c.text +
                           "' WHERE id = " + id),
              "")
        << c.text;
    const std::string kept = c.kept ? "start_at = start_time::timestamptz" : "start_at IS NULL";
    EXPECT_EQ(admin_.Sql("SELECT " + kept + where), "t") << c.text;
  }
  EXPECT_EQ(admin_.Sql("SELECT changed_at > '" + changed + "'::timestamptz" + where), "t");
  // A pool value's time of taking.
  EXPECT_EQ(admin_.Sql("SELECT bool_and(reserved_at = reserved_time::timestamptz) FROM "
                       "velk.pool_value WHERE reserved_time IS NOT NULL"),
            "t");
}

// A pool of the layout before the kept times gets them for every row it
// holds; until then velk-line says why it cannot read it.
TEST_F(LineViews, AnOlderLayoutGetsTheTimesOfItsRows) {
  pool_.reset();
  admin_.Sql("DROP SCHEMA velk CASCADE");
  {
    std::string server;
    std::string why;
    ASSERT_EQ(pg::CheckConnectionString(kOwnerLogin, server, why), kJournalOk);
    pg::Connection connection(kOwnerLogin, server);
    ASSERT_TRUE(connection.Connect(why)) << why;
    ASSERT_EQ(pg::UpgradePoolSchemaTo(connection, 7, why), kJournalOk) << why;
    admin_.Sql(
        "INSERT INTO velk.attempt (state, start_time, end_time, station, operator, device_path, "
        "source_mode) VALUES ('burned', '2024-05-01T08:30:12.345Z', '2024-05-01T08:30:14.000Z', "
        "'A', 'op', 'sim:x', 0), ('reserved', 'not a time', NULL, 'A', 'op', 'sim:y', 0); "
        "INSERT INTO velk.pool_value (item, value, state, station, reserved_time, import_time, "
        "import_by, import_source) VALUES ('SN', 'SN-1', 'burned', 'A', "
        "'2024-05-01T08:30:12.345Z', 'x', 'x', 'x')");
    // velk-line does not read the views of that layout, and says why.
    auto source = line::PoolSource::Open(kViewerLogin, why);
    ASSERT_NE(source, nullptr) << why;
    line::RecordRead read;
    std::string detail;
    EXPECT_EQ(source->Read(0, read, detail), kJournalCannotOpen);
    EXPECT_NE(detail.find("older than version " + std::to_string(pg::kPoolSchemaVersion)),
              std::string::npos)
        << detail;
    ASSERT_EQ(pg::UpgradePoolSchema(connection, why), kJournalOk) << why;
  }
  EXPECT_EQ(admin_.Sql("SELECT max(version) FROM velk.schema_version"),
            std::to_string(pg::kPoolSchemaVersion));
  EXPECT_EQ(admin_.Sql("SELECT string_agg(concat_ws(' ', start_at = "
                       "'2024-05-01T08:30:12.345Z', end_at = '2024-05-01T08:30:14Z', "
                       "start_at IS NULL AND end_at IS NULL, changed_at IS NOT NULL), ', ' "
                       "ORDER BY id) FROM velk.attempt"),
            "t t f t, t t");
  EXPECT_EQ(admin_.Sql("SELECT concat_ws(' ', reserved_at = '2024-05-01T08:30:12.345Z', "
                       "changed_at IS NOT NULL) FROM velk.pool_value"),
            "t t");
}

// What a read of the pool gave, in one text to compare: the figures'
// attempts, the totals, the items and the stations connected.
std::string Digest(const line::RecordRead& read) {
  std::ostringstream out;
  std::vector<std::string> attempts;
  for (const line::LineAttempt& a : read.attempts) {
    attempts.push_back(std::to_string(a.id) + ":" + StateName(a.state) + ":" +
                       StateName(a.voidedFrom) + ":" + std::to_string(a.resultCode) + ":" +
                       a.unitKey);
  }
  std::sort(attempts.begin(), attempts.end());
  for (const std::string& a : attempts) out << a << " ";
  out << "| ";
  for (const line::AttemptCount& c : read.totals) {
    out << c.station << ":" << StateName(c.state) << ":" << c.resultCode << "=" << c.count << " ";
  }
  out << "| ";
  for (const line::PoolItemLeft& i : read.items) {
    out << i.item << ":" << i.free << "/" << i.reserved << "/" << i.burned << "/" << i.inDoubt
        << "/" << i.voided << "/" << i.setAside << "/" << i.takenLastHour << " ";
  }
  out << "| ";
  for (const std::string& s : read.connected.value_or(std::vector<std::string>{})) out << s << " ";
  return out.str();
}

// velk-line's reader reads everything once, then only what changed; after
// every kind of change it sees what a reader that reads everything sees:
// a new burn, a void of a burn older than the figures count, the release
// of an old attempt in doubt, an import, and a change that committed only
// after the reader had looked.
TEST_F(LineViews, AReaderOfChangesSeesWhatAReaderOfEverythingSees) {
  Import("SN", Numbered("SN", 20));
  Attempt("A", "u1", "burned", 30);
  Attempt("A", "u2", "failed", 20);
  const std::int64_t old = Attempt("C", "u5", "burned", 10 * 24 * 60);
  const std::int64_t doubt = Attempt("B", "u6", "in-doubt", 9 * 24 * 60);
  std::string why;
  auto source = line::PoolSource::Open(kViewerLogin, why);
  ASSERT_NE(source, nullptr) << why;
  const std::int64_t sinceMs = std::atoll(
      admin_.Sql("SELECT (extract(epoch FROM now() - interval '8 days') * 1000)::bigint").c_str());
  auto same = [&](const char* after) {
    line::RecordRead changes;
    line::RecordRead everything;
    std::string detail;
    ASSERT_EQ(source->Read(sinceMs, changes, detail), kJournalOk) << detail;
    auto fresh = line::PoolSource::Open(kViewerLogin, why);
    ASSERT_EQ(fresh->Read(sinceMs, everything, detail), kJournalOk) << detail;
    EXPECT_EQ(Digest(changes), Digest(everything)) << after;
  };
  same("the first read");
  {
    line::RecordRead read;
    std::string detail;
    ASSERT_EQ(source->Read(sinceMs, read, detail), kJournalOk) << detail;
    for (const line::LineAttempt& a : read.attempts) EXPECT_NE(a.id, old);  // too old to count
  }
  Attempt("A", "u7", "burned", 1);
  same("a new burn");
  admin_.Sql(
      "UPDATE velk.attempt SET state = 'void', void_from = 'burned' WHERE id = " +
      std::to_string(old) +
      "; UPDATE velk.pool_value SET state = 'void' WHERE attempt_id = " + std::to_string(old));
  same("a void of an old burn");
  admin_.Sql("UPDATE velk.attempt SET state = 'void', void_from = 'in-doubt' WHERE id = " +
             std::to_string(doubt) +
             "; UPDATE velk.pool_value SET state = 'free', attempt_id = NULL WHERE attempt_id = " +
             std::to_string(doubt));
  same("a release of an old attempt in doubt");
  Import("MAC", {"00:11:22:33:44:55"});
  same("an import");
  PgAdmin late;
  late.Sql(
      "BEGIN; UPDATE velk.attempt SET result_code = 7, state = 'failed' WHERE state = "
      "'burned' AND station = 'A'");
  same("before the late commit");
  late.Sql("COMMIT");
  same("after the late commit");
}

}  // namespace
}  // namespace velk::record::test
