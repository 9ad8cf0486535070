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

#include "record/pg_pool.h"

namespace velk::record::test {

// The test's own connection to the server the environment names (PGHOST...).
class PgAdmin {
 public:
  PgAdmin() : conn_(PQconnectdb("")) {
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

// A login "velk_station" that may read and write the pool's rows but not
// create anything, nor see other sessions' addresses.
inline void CreateStationRole(PgAdmin& admin) {
  admin.Sql(
      "DO $$ BEGIN CREATE ROLE velk_station LOGIN; "
      "EXCEPTION WHEN duplicate_object THEN NULL; END $$; "
      "GRANT USAGE ON SCHEMA velk TO velk_station; "
      "GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA velk TO velk_station; "
      "GRANT USAGE ON ALL SEQUENCES IN SCHEMA velk TO velk_station");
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

}  // namespace velk::record::test
