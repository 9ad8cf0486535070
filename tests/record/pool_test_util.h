// Shared pieces of the pool's tests: a libpq connection of the test's own
// to look at and change the database behind the pool's back, and a fixture
// that starts every test from a database without the pool's layout.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "record/pool_journal.h"

namespace velk::record::test {

// The test's own connection to the server the environment names (PGHOST...).
class PgAdmin {
 public:
  explicit PgAdmin(const char* conninfo = "") : conn_(PQconnectdb(conninfo)) {
    EXPECT_EQ(PQstatus(conn_), CONNECTION_OK) << PQerrorMessage(conn_);
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~PgAdmin() { PQfinish(conn_); }
  PgAdmin(const PgAdmin&) = delete;
  PgAdmin& operator=(const PgAdmin&) = delete;

  // Runs sql (several statements may stand in it); the first column of the
  // first row of the last one, "" when it has none. A failure fails the test.
  std::string Sql(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    std::string answer;
    if (status == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0) {
      answer = PQgetvalue(r, 0, 0);
    }
    EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
    return answer;
  }
  std::int64_t Count(const std::string& sql) { return std::atoll(Sql(sql).c_str()); }
  // Runs sql expecting nothing of it: its SQLSTATE, "" when it ran.
  std::string State(const std::string& sql) {
    PGresult* r = PQexec(conn_, sql.c_str());
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    std::string answer = state != nullptr ? state : "";
    PQclear(r);
    return answer;
  }

 private:
  PGconn* conn_;
};

// Stops or starts the test's server ($VELKSN_PG_CTL).
inline bool ServerCtl(const char* what) {
  const char* ctl = std::getenv("VELKSN_PG_CTL");
  if (ctl == nullptr) return false;
  const std::string command = std::string("'") + ctl + "' " + what;
  return std::system(command.c_str()) == 0;
}

inline std::unique_ptr<PoolJournal> OpenTestPool() {
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  EXPECT_EQ(OpenPoolJournal("", pool, detail), kJournalOk) << detail;
  return pool;
}

// "SN-0001" ... for count values.
inline std::vector<std::string> Numbered(const std::string& prefix, int count, int first = 1) {
  std::vector<std::string> values;
  for (int i = first; i < first + count; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", i);
    values.push_back(prefix + "-" + digits);
  }
  return values;
}

// An attempt of station taking poolItems from the pool, with the scanned
// values given beside them.
inline BurnAttempt PoolAttempt(const std::string& station,
                               const std::vector<std::string>& poolItems,
                               const std::vector<std::pair<std::string, std::string>>& scanned = {},
                               const std::string& startTime = "") {
  BurnAttempt attempt;
  attempt.station = station;
  attempt.operatorLogin = "op";
  attempt.unit.devicePath = "sim:/run/" + station + ".sock";
  attempt.startTime = startTime;
  for (const std::string& item : poolItems) {
    ItemValue v;
    v.item = item;
    v.fromPool = true;
    attempt.items.push_back(v);
  }
  for (const auto& [item, value] : scanned) attempt.items.push_back(ItemValue{item, value});
  return attempt;
}

inline Completion Burned() { return Completion{true, 0, "", true, ""}; }
inline Completion Failed() { return Completion{false, 1160, "write failed", false, ""}; }

// The logins of the site's roles (docs/pool.md): the pool's owner, two stations
// (members of the group role velk_station) and a supervisor (a member of
// velk_supervisor).
inline constexpr const char* kOwnerLogin = "user=velk_owner";
inline constexpr const char* kStationLogin = "user=velk_line_a";
inline constexpr const char* kOtherStationLogin = "user=velk_line_b";
inline constexpr const char* kSupervisorLogin = "user=velk_sup";

// Makes the roles where missing, as an administrator sets a site up; the
// owner may create the schema in the test's database.
inline void CreateRoles(PgAdmin& admin) {
  admin.Sql(
      "DO $$ BEGIN "
      "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_owner') THEN "
      "  CREATE ROLE velk_owner LOGIN; END IF; "
      "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_station') THEN "
      "  CREATE ROLE velk_station NOLOGIN; END IF; "
      "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_supervisor') THEN "
      "  CREATE ROLE velk_supervisor NOLOGIN; END IF; "
      "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_line_a') THEN "
      "  CREATE ROLE velk_line_a LOGIN IN ROLE velk_station; END IF; "
      "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_line_b') THEN "
      "  CREATE ROLE velk_line_b LOGIN IN ROLE velk_station; END IF; "
      "IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_sup') THEN "
      "  CREATE ROLE velk_sup LOGIN IN ROLE velk_supervisor; END IF; "
      "END $$; "
      "GRANT CREATE, CONNECT ON DATABASE postgres TO velk_owner; "
      "GRANT CONNECT ON DATABASE postgres TO velk_station, velk_supervisor");
}

// The roles, with their rights on the pool laid out now (by whoever owns
// it; the grants are applied again as the owner's tool does).
inline void CreateStationRole(PgAdmin& admin) {
  CreateRoles(admin);
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  ASSERT_EQ(OpenPoolJournal("", pool, detail), kJournalOk) << detail;
  ASSERT_EQ(pool->LayOut(), kJournalOk) << pool->Detail();
}

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    admin_.Sql("DROP SCHEMA IF EXISTS velk CASCADE");
    pool_ = OpenTestPool();
    ASSERT_NE(pool_, nullptr);
  }

  void Import(const std::string& item, const std::vector<std::string>& values) {
    PoolImportReport report;
    ASSERT_EQ(pool_->Import(PoolImport{item, values, item + ".ids", "tester"}, report), kJournalOk)
        << pool_->Detail();
  }

  // item's counts (all zero when the pool has none of it).
  PoolItemCounts Counts(const std::string& item) {
    std::vector<PoolItemCounts> counts;
    EXPECT_EQ(pool_->Status(counts), kJournalOk) << pool_->Detail();
    for (const PoolItemCounts& c : counts) {
      if (c.item == item) return c;
    }
    return PoolItemCounts{item};
  }

  std::vector<BurnAttempt> All() {
    std::vector<BurnAttempt> all;
    EXPECT_EQ(pool_->Export(TimeRange{},
                            [&all](const BurnAttempt& a) {
                              all.push_back(a);
                              return kJournalOk;
                            }),
              kJournalOk)
        << pool_->Detail();
    return all;
  }

  // Reserves from the pool until it is used up; the values item got.
  std::vector<std::string> DrainBurning(const std::string& item) {
    std::vector<std::string> got;
    for (;;) {
      BurnAttempt a = PoolAttempt("drain", {item});
      const int r = pool_->Reserve(a, nullptr);
      if (r == kJournalPoolUsedUp) break;
      EXPECT_EQ(r, kJournalOk) << pool_->Detail();
      if (r != kJournalOk) break;
      got.push_back(a.items[0].value);
      EXPECT_EQ(pool_->Complete(a.id, Burned()), kJournalOk) << pool_->Detail();
    }
    return got;
  }

  PgAdmin admin_;
  std::unique_ptr<PoolJournal> pool_;
};

// Opens the pool as login, for a station named station (none: the
// supervisor's tools) bounded to boundMs, expecting expected.
inline std::unique_ptr<PoolJournal> OpenAs(const char* login, const std::string& station = "",
                                           int expected = kJournalOk, int boundMs = 0) {
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  EXPECT_EQ(OpenPoolJournal(login, PoolSession{station, boundMs}, pool, detail), expected)
      << detail;
  return pool;
}

// A pool laid out by its owner's login, as docs/pool.md's set-up makes it;
// pool_ is the owner's.
class OwnersPoolTest : public PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    pool_.reset();
    admin_.Sql("DROP SCHEMA velk CASCADE");
    CreateRoles(admin_);
    pool_ = OpenAs(kOwnerLogin);
    ASSERT_NE(pool_, nullptr);
    ASSERT_EQ(pool_->LayOut(), kJournalOk) << pool_->Detail();
  }
};

}  // namespace velk::record::test
