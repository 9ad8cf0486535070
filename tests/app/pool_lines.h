// What the line tests on the shared ID pool share: the pool on the test's
// own PostgreSQL server (tests/support/with-pg-server), emptied before
// every test, the record read back through the pool's own interface, the
// values a device holds read out of its image with mtools, and SQL run
// on the server beside the stations.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "record/burn_journal.h"
#include "record/pool_journal.h"
#include "station_rig.h"

namespace velk::test {

// libpq finds the server from the environment the test runs in.
inline constexpr const char* kPoolSetting = "dbname=postgres";

// Every test starts from an empty pool: the pool's schema dropped.
class EmptyPoolTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// The pool as a supervisor opens it (no station name).
std::unique_ptr<record::PoolJournal> OpenPool();

// Every attempt the record holds, as the pool exports them.
std::vector<record::BurnAttempt> Attempts(record::PoolJournal& pool);

// A unit's values: SN and MAC.
using UnitValues = std::pair<std::string, std::string>;

// The values device holds (its id/sn.txt and id/mac.txt), read out of its
// image with mtools; empty texts for a device that holds no image.
UnitValues OnDevice(const StationRig& rig, const std::string& device);

// The values attempt a keeps: SN and MAC.
UnitValues InRecord(const record::BurnAttempt& a);

// Imports the station's serials.ids as the pool's SN and its macs.ids as
// its MAC with the station's own tool.
void ImportListFiles(StationProcess& station);

// Runs sql on the test's server with a connection of its own; false (with
// the server's message added as a failure) when it fails.
bool AdminSql(const std::string& sql);

// How many sessions of the server sleep in pg_sleep now.
int SleepingSessions();

}  // namespace velk::test
