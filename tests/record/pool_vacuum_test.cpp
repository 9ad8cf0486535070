// The pool's tables keep their own vacuum settings, so that the entries
// taken values leave behind in the free values' index are cleaned after a
// bounded number of takes; a pool laid out before them gets them when a
// station connects, its values and their order kept.
#include <gtest/gtest.h>

#include "pool_test_util.h"
#include "record/pg/pg_schema.h"

namespace velk::record::test {
namespace {

using PoolVacuum = PoolTest;

// A table's storage settings, "name=value,...".
std::string Options(PgAdmin& admin, const char* table) {
  return admin.Sql(std::string("SELECT coalesce(array_to_string(reloptions, ','), '') "
                               "FROM pg_class WHERE oid = '") +
                   table + "'::regclass");
}

TEST_F(PoolVacuum, NewLayoutHasTheSettings) {
  EXPECT_EQ(Options(admin_, "velk.pool_value"),
            "autovacuum_vacuum_scale_factor=0,autovacuum_vacuum_threshold=2000,"
            "vacuum_index_cleanup=on");
  EXPECT_EQ(Options(admin_, "velk.attempt"),
            "autovacuum_vacuum_scale_factor=0,autovacuum_vacuum_threshold=10000");
}

TEST_F(PoolVacuum, OlderLayoutGetsTheSettingsAndKeepsItsValuesInOrder) {
  // A pool as layout 2 left it: one value burned, one reserved by a
  // station, two free.
  pool_.reset();
  admin_.Sql("DROP SCHEMA velk CASCADE");
  {
    pg::Connection connection("", "test server");
    std::string why;
    ASSERT_TRUE(connection.Connect(why)) << why;
    ASSERT_EQ(pg::UpgradePoolSchemaTo(connection, 2, why), kJournalOk) << why;
  }
  admin_.Sql(
      "INSERT INTO velk.attempt (state, start_time, station, operator, device_path, "
      "source_mode) VALUES ('burned', '2026-01-01T00:00:00.000Z', 'st1', 'op', 'sim:a', 0), "
      "('reserved', '2026-01-01T00:00:01.000Z', 'st2', 'op', 'sim:b', 0); "
      "INSERT INTO velk.attempt_value VALUES (1, 0, 'SN', 'SN-0001', false, true, true), "
      "(2, 0, 'SN', 'SN-0002', false, true, true); "
      "INSERT INTO velk.pool_value (item, value, state, attempt_id, station, reserved_time, "
      "import_time, import_by, import_source) VALUES "
      "('SN', 'SN-0001', 'burned', 1, 'st1', 't', 't', 'x', 'SN.ids'), "
      "('SN', 'SN-0002', 'reserved', 2, 'st2', 't', 't', 'x', 'SN.ids'), "
      "('SN', 'SN-0003', 'free', NULL, NULL, NULL, 't', 'x', 'SN.ids'), "
      "('SN', 'SN-0004', 'free', NULL, NULL, NULL, 't', 'x', 'SN.ids')");
  ASSERT_EQ(Options(admin_, "velk.pool_value"), "");

  pool_ = OpenTestPool();
  ASSERT_NE(pool_, nullptr);
  EXPECT_EQ(admin_.Sql("SELECT string_agg(version::text, ',') FROM velk.schema_version"),
            std::to_string(pg::kPoolSchemaVersion));
  EXPECT_NE(Options(admin_, "velk.pool_value").find("vacuum_index_cleanup=on"), std::string::npos);
  EXPECT_NE(Options(admin_, "velk.attempt").find("autovacuum_vacuum_scale_factor=0"),
            std::string::npos);
  // The free values in import order; the reservation made before is kept.
  EXPECT_EQ(DrainBurning("SN"), (std::vector<std::string>{"SN-0003", "SN-0004"}));
  EXPECT_EQ(Counts("SN").burned, 3);
  EXPECT_EQ(Counts("SN").reserved, 1);
}

}  // namespace
}  // namespace velk::record::test
