// The pool's tables keep their own vacuum settings, so that the entries
// taken values leave behind in the free values' index are cleaned after a
// bounded number of takes; a pool laid out before them gets them when a
// station connects, its values and their order kept.
#include <gtest/gtest.h>

#include "pool_test_util.h"
#include "record/pg_schema.h"

namespace velk::record::test {
namespace {

using PoolVacuum = PoolTest;

// A table's storage settings, "name=value,...".
std::string Options(PgAdmin& admin, const char* table) {
  return admin.Sql(std::string("SELECT coalesce(array_to_string(reloptions, ','), '') "
                               "FROM pg_class WHERE oid = '") +
                   table + "'::regclass");
}

TEST_F(PoolVacuum, OlderLayoutGetsTheSettingsAndKeepsItsValuesInOrder) {
  Import("SN", Numbered("SN", 4));
  BurnAttempt burned = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool_->Reserve(burned, nullptr), kJournalOk) << pool_->Detail();
  ASSERT_EQ(pool_->Complete(burned.id, Burned()), kJournalOk) << pool_->Detail();
  BurnAttempt reserved = PoolAttempt("st2", {"SN"});
  ASSERT_EQ(pool_->Reserve(reserved, nullptr), kJournalOk) << pool_->Detail();
  BurnAttempt failed = PoolAttempt("st1", {"SN"});
  ASSERT_EQ(pool_->Reserve(failed, nullptr), kJournalOk) << pool_->Detail();
  ASSERT_EQ(pool_->Complete(failed.id, Failed()), kJournalOk) << pool_->Detail();
  EXPECT_EQ(Options(admin_, "velk.pool_value"),
            "autovacuum_vacuum_scale_factor=0,autovacuum_vacuum_threshold=2000,"
            "vacuum_index_cleanup=on");
  EXPECT_EQ(Options(admin_, "velk.attempt"),
            "autovacuum_vacuum_scale_factor=0,autovacuum_vacuum_threshold=10000");

  // The same pool as layout 2 left it.
  pool_.reset();
  admin_.Sql(
      "ALTER TABLE velk.pool_value RESET (autovacuum_vacuum_scale_factor, "
      "autovacuum_vacuum_threshold, vacuum_index_cleanup); "
      "ALTER TABLE velk.attempt RESET (autovacuum_vacuum_scale_factor, "
      "autovacuum_vacuum_threshold); UPDATE velk.schema_version SET version = 2");
  ASSERT_EQ(Options(admin_, "velk.pool_value"), "");

  pool_ = OpenTestPool();
  ASSERT_NE(pool_, nullptr);
  EXPECT_EQ(admin_.Sql("SELECT string_agg(version::text, ',') FROM velk.schema_version"),
            std::to_string(pg::kPoolSchemaVersion));
  EXPECT_NE(Options(admin_, "velk.pool_value").find("vacuum_index_cleanup=on"),
            std::string::npos);
  EXPECT_NE(Options(admin_, "velk.attempt").find("autovacuum_vacuum_scale_factor=0"),
            std::string::npos);
  // The value given back by the failed burn is first in line, then the
  // rest in import order; the reservation made before is kept.
  EXPECT_EQ(DrainBurning("SN"), (std::vector<std::string>{"SN-0003", "SN-0004"}));
  EXPECT_EQ(reserved.items[0].value, "SN-0002");
  EXPECT_EQ(Counts("SN").burned, 3);
  EXPECT_EQ(Counts("SN").reserved, 1);
}

}  // namespace
}  // namespace velk::record::test
