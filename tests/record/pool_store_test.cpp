// The shared ID pool against a real PostgreSQL server (the test runs beside
// a throw-away one: tests/support/with-pg-server).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "record/pg_pool.h"

namespace velk::record {
namespace {

std::unique_ptr<PoolJournal> OpenPool() {
  std::unique_ptr<PoolJournal> pool;
  std::string detail;
  EXPECT_EQ(OpenPoolJournal("", pool, detail), kJournalOk) << detail;
  return pool;
}

BurnAttempt PoolAttempt(const std::string& station, const std::vector<std::string>& items) {
  BurnAttempt attempt;
  attempt.station = station;
  attempt.operatorLogin = "op";
  attempt.unit.devicePath = "sim:/run/velk0.sock";
  for (const std::string& item : items) {
    ItemValue v;
    v.item = item;
    v.fromPool = true;
    attempt.items.push_back(v);
  }
  return attempt;
}

TEST(PoolStore, HandsOutImportedValuesInOrderAndTakesBackFailedOnes) {
  auto pool = OpenPool();
  ASSERT_NE(pool, nullptr);
  PoolImportReport report;
  ASSERT_EQ(pool->Import(PoolImport{"SN", {"A1", "A2", "A3"}, "sn.ids", "tester"}, report),
            kJournalOk)
      << pool->Detail();
  EXPECT_EQ(report.added, 3);

  BurnAttempt first = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool->Reserve(first, nullptr), kJournalOk) << pool->Detail();
  EXPECT_EQ(first.items[0].value, "A1");
  BurnAttempt second = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool->Reserve(second, nullptr), kJournalOk) << pool->Detail();
  EXPECT_EQ(second.items[0].value, "A2");
  ASSERT_EQ(pool->Complete(first.id, Completion{false, 1160, "write failed", false, ""}),
            kJournalOk);
  ASSERT_EQ(pool->Complete(second.id, Completion{true, 0, "", true, ""}), kJournalOk);
  BurnAttempt third = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool->Reserve(third, nullptr), kJournalOk) << pool->Detail();
  EXPECT_EQ(third.items[0].value, "A1");

  std::vector<PoolItemCounts> counts;
  ASSERT_EQ(pool->Status(counts), kJournalOk);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].free, 1);
  EXPECT_EQ(counts[0].reserved, 1);
  EXPECT_EQ(counts[0].burned, 1);
}

}  // namespace
}  // namespace velk::record
