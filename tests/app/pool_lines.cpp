#include "pool_lines.h"

#include <libpq-fe.h>

#include <cstdlib>

#include "tests/image/test_util.h"

namespace velk::test {

void EmptyPoolTest::SetUp() {
  PGconn* conn = PQconnectdb(kPoolSetting);
  ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* r = PQexec(conn, "DROP SCHEMA IF EXISTS velk CASCADE");
  EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
}

std::unique_ptr<record::PoolJournal> OpenPool() {
  std::unique_ptr<record::PoolJournal> pool;
  std::string detail;
  EXPECT_EQ(record::OpenPoolJournal(kPoolSetting, pool, detail), record::kJournalOk) << detail;
  return pool;
}

std::vector<record::BurnAttempt> Attempts(record::PoolJournal& pool) {
  std::vector<record::BurnAttempt> all;
  EXPECT_EQ(pool.Export({},
                        [&all](const record::BurnAttempt& a) {
                          all.push_back(a);
                          return record::kJournalOk;
                        }),
            record::kJournalOk)
      << pool.Detail();
  return all;
}

UnitValues OnDevice(const StationRig& rig, const std::string& device) {
  const std::string image = rig.ImageOf(device);
  if (image.empty()) return {};
  auto read = [&image](const char* file) {
    const imagetest::CommandResult r =
        imagetest::Shell("mcopy -n -i '" + image + "' ::/id/" + file + " -");
    return r.exitCode == 0 ? r.output : "mcopy failed: " + r.output;
  };
  return {read("sn.txt"), read("mac.txt")};
}

UnitValues InRecord(const record::BurnAttempt& a) {
  UnitValues v;
  for (const record::ItemValue& item : a.items) {
    (item.item == "SN" ? v.first : v.second) = item.value;
  }
  return v;
}

void ImportListFiles(StationProcess& station) {
  for (const auto& [item, file] : {std::pair{"SN", "serials.ids"}, std::pair{"MAC", "macs.ids"}}) {
    const ToolRun run = RunTool(station, {"--pool-import", item, file});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }
}

bool AdminSql(const std::string& sql) {
  PGconn* conn = PQconnectdb(kPoolSetting);
  PGresult* r = PQexec(conn, sql.c_str());
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  if (!ok) ADD_FAILURE() << sql << ": " << PQerrorMessage(conn);
  PQclear(r);
  PQfinish(conn);
  return ok;
}

int SleepingSessions() {
  PGconn* conn = PQconnectdb(kPoolSetting);
  PGresult* r = PQexec(conn, "SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'");
  const int n = PQresultStatus(r) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r, 0, 0)) : 0;
  PQclear(r);
  PQfinish(conn);
  return n;
}

}  // namespace velk::test
