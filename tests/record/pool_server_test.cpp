// The pool and its server: connection strings it refuses, the server going
// away and coming back, the layout it creates and the one it leaves alone,
// and reading the record back by time and in pages.
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "pool_test_util.h"
#include "record/pg/pg_schema.h"

namespace velk::record::test {
namespace {

using PoolServer = PoolTest;

TEST(PoolConnectionString, PasswordOrUnreadableStringIsRefusedBeforeConnecting) {
  struct Case {
    const char* conninfo;
    int result;
  };
  const Case cases[] = {
      {"host=db.line dbname=velk password=s3cret", kJournalPasswordInConfig},
      {"host=db.line password = 's3 cret'", kJournalPasswordInConfig},
      {"postgresql://velk:s3cret@db.line:5433/velk", kJournalPasswordInConfig},
      {"postgresql://db.line/velk?user=velk&password=s3cret", kJournalPasswordInConfig},
      {"host=db.line sslcert=velk.crt sslkey=velk.key sslpassword=s3cret",
       kJournalPasswordInConfig},
      {"host=db.line dbname='velk", kJournalBadArgument},
      {"host db.line", kJournalBadArgument},
      {"colour=blue", kJournalBadArgument},
      {"postgresql://db.line/velk?colour=blue", kJournalBadArgument},
      {"postgresql://[::1", kJournalBadArgument},
      // libpq expands a connection string given as dbname: a secret in it
      // counts the same.
      {"dbname='host=db.line password=s3cret'", kJournalPasswordInConfig},
      {"host=db.line dbname=postgresql://velk:s3cret@db.line/velk", kJournalPasswordInConfig},
      {"postgresql:///?dbname=host%3Ddb.line%20password%3Ds3cret", kJournalPasswordInConfig},
      {"dbname='host=db.line sslpassword=s3cret'", kJournalPasswordInConfig},
      {"dbname='host=db.line password s3cret'", kJournalBadArgument},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PoolJournal> pool;
    std::string detail;
    EXPECT_EQ(OpenPoolJournal(c.conninfo, pool, detail), c.result) << c.conninfo;
    EXPECT_EQ(pool, nullptr) << c.conninfo;
    EXPECT_FALSE(detail.empty()) << c.conninfo;
    EXPECT_EQ(detail.find("s3cret"), std::string::npos) << detail;
  }
}

TEST(PoolConnectionString, ServerThatDoesNotAnswerIsNamed) {
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  EXPECT_EQ(OpenPoolJournal("host=/nonexistent/velk port=5999", pool, detail), kJournalUnreachable);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->Server(), "local socket /nonexistent/velk port 5999");
  EXPECT_NE(detail.find(pool->Server()), std::string::npos) << detail;
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  EXPECT_EQ(pool->Reserve(a, nullptr), kJournalUnreachable);
  EXPECT_NE(pool->Detail().find(pool->Server()), std::string::npos) << pool->Detail();

  ASSERT_EQ(OpenPoolJournal("postgresql://127.0.0.1:1/velk", pool, detail), kJournalUnreachable);
  EXPECT_EQ(pool->Server(), "127.0.0.1:1");
  EXPECT_NE(detail.find("127.0.0.1:1"), std::string::npos) << detail;
}

// Makes sure the server runs again when a test that stopped it ends early.
class ServerStopped {
 public:
  ServerStopped() { stopped_ = ServerCtl("stop"); }
  ~ServerStopped() { Start(); }
  bool stopped() const { return stopped_; }
  bool Start() {
    if (!stopped_) return true;
    stopped_ = !ServerCtl("start");
    return !stopped_;
  }

 private:
  bool stopped_ = false;
};

TEST_F(PoolServer, OutageRefusesBurnsKeepsCompletionsAndEndsOnItsOwn) {
  Import("SN", Numbered("SN", 10));
  std::unique_ptr<PoolJournal> other = OpenTestPool();
  ASSERT_NE(other, nullptr);
  BurnAttempt before = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool_->Reserve(before, nullptr), kJournalOk) << pool_->Detail();

  {
    ServerStopped outage;
    ASSERT_TRUE(outage.stopped());
    // Burned while the server was away: kept until it is back.
    EXPECT_EQ(pool_->Complete(before.id, Burned()), kJournalUnreachable);
    EXPECT_NE(pool_->Detail().find(pool_->Server()), std::string::npos) << pool_->Detail();
    EXPECT_EQ(pool_->PendingCompletions(), 1u);
    for (int i = 0; i < 2; ++i) {  // on a broken connection, then on none
      BurnAttempt refused = PoolAttempt("st2", {"SN"});
      EXPECT_EQ(other->Reserve(refused, nullptr), kJournalUnreachable);
      EXPECT_NE(other->Detail().find(other->Server()), std::string::npos) << other->Detail();
      EXPECT_EQ(refused.id, 0);
    }
    std::vector<PoolItemCounts> counts;
    EXPECT_EQ(pool_->Status(counts), kJournalUnreachable);
    EXPECT_EQ(pool_->PendingCompletions(), 1u);
    ASSERT_TRUE(outage.Start());
  }

  // The next operation connects again and writes the kept completion first.
  BurnAttempt after = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(other->Reserve(after, nullptr), kJournalOk) << other->Detail();
  EXPECT_NE(after.items[0].value, before.items[0].value);
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("SN", before.items[0].value, TimeRange{}, found), kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(pool_->PendingCompletions(), 0u);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].state, AttemptState::kBurned);
  ASSERT_EQ(other->Complete(after.id, Burned()), kJournalOk);

  const std::vector<std::string> rest = DrainBurning("SN");
  EXPECT_EQ(rest.size(), 8u);
  std::set<std::string> all(rest.begin(), rest.end());
  all.insert(before.items[0].value);
  all.insert(after.items[0].value);
  EXPECT_EQ(all.size(), 10u) << "a value handed out twice across the outage";
  EXPECT_EQ(Counts("SN").burned, 10);
}

// A station that did nothing while the server restarted burns at once.
TEST_F(PoolServer, IdleConnectionSurvivesARestart) {
  Import("SN", Numbered("SN", 2));
  {
    ServerStopped outage;
    ASSERT_TRUE(outage.stopped());
    ASSERT_TRUE(outage.Start());
  }
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  EXPECT_EQ(pool_->Reserve(a, nullptr), kJournalOk) << pool_->Detail();
}

TEST_F(PoolServer, NewerLayoutIsRefusedAndLeftAlone) {
  pool_.reset();
  admin_.Sql(
      "DROP SCHEMA velk CASCADE; CREATE SCHEMA velk; "
      "CREATE TABLE velk.schema_version (version integer NOT NULL); "
      "INSERT INTO velk.schema_version VALUES (" +
      std::to_string(pg::kPoolSchemaVersion + 1) + ")");
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  EXPECT_EQ(OpenPoolJournal("", pool, detail), kJournalNewerSchema);
  EXPECT_NE(detail.find("version " + std::to_string(pg::kPoolSchemaVersion + 1)), std::string::npos)
      << detail;
  ASSERT_NE(pool, nullptr);
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  EXPECT_EQ(pool->Reserve(a, nullptr), kJournalNewerSchema);
  EXPECT_EQ(admin_.Count("SELECT count(*) FROM pg_tables WHERE schemaname = 'velk'"), 1);
  EXPECT_EQ(admin_.Sql("SELECT string_agg(version::text, ',') FROM velk.schema_version"),
            std::to_string(pg::kPoolSchemaVersion + 1));
}

// A station's login that is a member of velk_station burns from a laid-out
// pool through its role's functions, but cannot lay one out: it names the
// owner's tool.
TEST_F(PoolServer, StationRoleWithoutCreateRightsUsesALaidOutPool) {
  CreateStationRole(admin_);
  Import("SN", Numbered("SN", 2));
  std::unique_ptr<PoolJournal> station;
  std::string detail;
  ASSERT_EQ(OpenPoolJournal(kStationLogin, station, detail), kJournalOk) << detail;
  BurnAttempt a = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(station->Reserve(a, nullptr), kJournalOk) << station->Detail();
  EXPECT_EQ(station->Complete(a.id, Burned()), kJournalOk) << station->Detail();

  // It cannot lay out an empty database, and says so.
  station.reset();
  pool_.reset();
  admin_.Sql("DROP SCHEMA velk CASCADE");
  EXPECT_EQ(OpenPoolJournal(kStationLogin, station, detail), kJournalCannotWrite);
  EXPECT_NE(detail.find("permission denied"), std::string::npos) << detail;
  EXPECT_NE(detail.find("VelkSN --pool-layout"), std::string::npos) << detail;
}

TEST_F(PoolServer, StationsLayingOutAnEmptyDatabaseTogetherAllSucceed) {
  constexpr int kStations = 4;
  for (int round = 0; round < 3; ++round) {
    pool_.reset();
    admin_.Sql("DROP SCHEMA velk CASCADE");
    std::latch start(kStations);
    std::vector<int> results(kStations, -1);
    std::vector<std::string> details(kStations);
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s) {
      stations.emplace_back([&, s] {
        std::unique_ptr<PoolJournal> pool;
        start.arrive_and_wait();
        results[s] = OpenPoolJournal("", pool, details[s]);
      });
    }
    for (std::thread& t : stations) t.join();
    for (int s = 0; s < kStations; ++s) EXPECT_EQ(results[s], kJournalOk) << details[s];
    EXPECT_EQ(admin_.Sql("SELECT string_agg(version::text, ',') FROM velk.schema_version"),
              std::to_string(pg::kPoolSchemaVersion));
  }
}

TEST_F(PoolServer, FindAndExportKeepToTheirTimeRange) {
  const char* times[] = {"2024-05-01T08:00:00.000Z", "2024-05-01T09:00:00.000Z",
                         "2024-05-01T10:00:00.000Z"};
  for (const char* time : times) {
    BurnAttempt a =
        PoolAttempt("st1", {}, {{"BOX", std::string("B-") + time}, {"LOT", "L1"}}, time);
    a.items[1].shared = true;
    ASSERT_EQ(pool_->Reserve(a, nullptr), kJournalOk) << pool_->Detail();
    ASSERT_EQ(pool_->Complete(a.id, Burned()), kJournalOk);
  }
  struct Case {
    TimeRange range;
    std::size_t count;
  };
  const Case cases[] = {
      {{"", ""}, 3},
      {{times[1], ""}, 2},
      {{"", times[1]}, 2},
      {{times[1], times[1]}, 1},
      {{"2024-05-01T08:00:00.001Z", "2024-05-01T09:59:59.999Z"}, 1},
      {{"2024-05-02T00:00:00.000Z", ""}, 0},
  };
  for (const Case& c : cases) {
    std::vector<BurnAttempt> found;
    ASSERT_EQ(pool_->Find("LOT", "L1", c.range, found), kJournalOk) << pool_->Detail();
    EXPECT_EQ(found.size(), c.count) << c.range.since << ".." << c.range.until;
    std::size_t exported = 0;
    ASSERT_EQ(pool_->Export(c.range,
                            [&exported](const BurnAttempt&) {
                              ++exported;
                              return kJournalOk;
                            }),
              kJournalOk);
    EXPECT_EQ(exported, c.count) << c.range.since << ".." << c.range.until;
  }
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("BOX", "L1", TimeRange{}, found), kJournalOk);
  EXPECT_TRUE(found.empty()) << "L1 is a LOT, not a BOX";
  ASSERT_EQ(pool_->Find("", std::string("B-") + times[2], TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].startTime, times[2]);
  ASSERT_EQ(found[0].items.size(), 2u);
  EXPECT_TRUE(found[0].items[1].shared);
}

// More attempts than one page of the export, written straight into the
// database: every one comes out once, in order, with its own values.
TEST_F(PoolServer, ExportGoesOnPastOnePage) {
  constexpr int kAttempts = 2500;  // as the statements below write them
  admin_.Sql(R"sql(
INSERT INTO velk.attempt (id, state, start_time, end_time, station, operator, device_path,
                          source_mode, verified)
  SELECT n, 'burned',
         to_char(timestamp '2024-05-01' + n * interval '1 second',
                 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
         '', 'st1', 'op', 'sim:x', 0, true
  FROM generate_series(1, 2500) AS n;
INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds)
  SELECT n, p, CASE p WHEN 0 THEN 'SN' ELSE 'MAC' END,
         CASE p WHEN 0 THEN 'SN-' ELSE 'MAC-' END || n, false, true, true
  FROM generate_series(1, 2500) AS n, generate_series(0, 1) AS p;
SELECT setval('velk.attempt_id_seq', 2500);
)sql");

  std::int64_t expectId = 1;
  ASSERT_EQ(pool_->Export(TimeRange{},
                          [&expectId](const BurnAttempt& a) {
                            EXPECT_EQ(a.id, expectId);
                            const std::string n = std::to_string(a.id);
                            EXPECT_EQ(a.items.size(), 2u) << a.id;
                            if (a.items.size() == 2) {
                              EXPECT_EQ(a.items[0].value, "SN-" + n);
                              EXPECT_EQ(a.items[1].value, "MAC-" + n);
                            }
                            ++expectId;
                            return kJournalOk;
                          }),
            kJournalOk)
      << pool_->Detail();
  EXPECT_EQ(expectId, kAttempts + 1);

  // A range across pages: attempts 900 to 2100 (one second apart).
  int inRange = 0;
  ASSERT_EQ(pool_->Export(TimeRange{"2024-05-01T00:15:00.000Z", "2024-05-01T00:35:00.000Z"},
                          [&inRange](const BurnAttempt&) {
                            ++inRange;
                            return kJournalOk;
                          }),
            kJournalOk);
  EXPECT_EQ(inRange, 2100 - 900 + 1);

  // The sink stops it.
  int seen = 0;
  EXPECT_EQ(
      pool_->Export(TimeRange{}, [&seen](const BurnAttempt&) { return ++seen == 1500 ? 77 : 0; }),
      77);
  EXPECT_EQ(seen, 1500);

  // Find sees far-apart attempts with their values.
  BurnAttempt late = PoolAttempt("st1", {}, {{"SN", "SN-1"}});
  EXPECT_EQ(pool_->Reserve(late, nullptr), kJournalDuplicate);
  std::vector<BurnAttempt> found;
  ASSERT_EQ(pool_->Find("", "SN-1", TimeRange{}, found), kJournalOk);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].items.size(), 2u);
}

}  // namespace
}  // namespace velk::record::test
