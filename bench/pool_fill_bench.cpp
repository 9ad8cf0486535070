// Whether taking a value from the ID pool stays as fast as the pool is used:
// Reserve of one pool value from a pool of 1,000,000 values of which 90 %
// are taken, against the same pool with none taken, in one run.
//
// Runs beside a server (bench/pool_fill_bench.sh starts a throw-away one
// whose commits wait for the disk). Each pool is a database of its own on
// that server, laid out by the station's code with its vacuum settings:
//
// - velk_fresh: 1,000,000 values imported, none taken.
// - velk_taken: the same import, then 900,000 values taken as a line's
//   burns leave them: one burned attempt each, its value recorded and held,
//   the pool row burned; written in one transaction by SQL rather than by
//   900,000 burns (a quarter of an hour), which leaves the same kind of
//   dead row versions and index entries behind as the takes would (one
//   dead version of each pool row and none of the attempts, where burns
//   leave two and one: the vacuum removes them alike, and each take's
//   dead entry at the head of the free values' index is there either way).
//   The benchmark then waits for autovacuum to clean
//   the pool as the layout's settings have it do; after
//   VELKSN_BENCH_VACUUM_WAIT seconds (300) without it, it vacuums the table
//   itself (same settings) and says so.
// - velk_unvacuumed (VELKSN_BENCH_UNVACUUMED=1, the default): the same 90 %
//   with autovacuum off for its pool table: what every take steps over
//   when nothing cleans the index.
//
// Imports (VACUUM ANALYZE after them, as autovacuum does for new rows) and
// the fill happen once, outside the timing. Each iteration times one
// Reserve (one item taken and recorded, committed) and then completes the
// attempt as burned outside the timing, as a station does after its burn.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/pg_bench_sql.h"
#include "record/pool_journal.h"

namespace {

using velk::record::BurnAttempt;
using velk::record::Completion;
using velk::record::ItemValue;
using velk::record::kJournalOk;
using velk::record::PoolImport;
using velk::record::PoolImportReport;
using velk::record::PoolJournal;

constexpr const char* kItem = "SN";
constexpr std::int64_t kPoolSize = 1000000;
constexpr std::int64_t kTaken = 900000;
constexpr std::int64_t kImportChunk = 50000;

using velk::bench::Connect;
using velk::bench::PgConnection;
using velk::bench::Sql;

std::string Value(std::int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "SN%010lld", static_cast<long long>(n));
  return text;
}

std::unique_ptr<PoolJournal> OpenPool(const std::string& database, std::string& why) {
  std::unique_ptr<PoolJournal> pool;
  if (velk::record::OpenPoolJournal("dbname=" + database, pool, why) != kJournalOk) pool.reset();
  return pool;
}

void Note(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// The 900,000 takes of velk_taken (and velk_unvacuumed): burned attempts of
// station "bench-fill", their values held, the pool rows burned.
constexpr const char* kFill = R"sql(
BEGIN;
CREATE TEMP TABLE fill AS
  SELECT value, row_number() OVER (ORDER BY seq) AS n FROM velk.pool_value
  WHERE item = 'SN' AND state = 'free' ORDER BY seq LIMIT 900000;
CREATE TEMP TABLE fill_attempt AS
  WITH a AS (INSERT INTO velk.attempt (state, start_time, end_time, station, operator,
               device_path, source_mode, result_code, result_text, verified)
             SELECT 'burned', '2026-12-16T08:00:00.000Z', '2026-12-16T08:00:01.000Z',
                    'bench-fill', 'operator', 'usb:1:5', 0, 0, '', true
             FROM generate_series(1, 900000) RETURNING id)
  SELECT id, row_number() OVER (ORDER BY id) AS n FROM a;
INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds)
  SELECT a.id, 0, 'SN', f.value, false, true, true FROM fill f JOIN fill_attempt a USING (n);
UPDATE velk.pool_value p SET state = 'burned', attempt_id = a.id, station = 'bench-fill',
  reserved_time = '2026-12-16T08:00:00.000Z'
  FROM fill f JOIN fill_attempt a USING (n) WHERE p.item = 'SN' AND p.value = f.value;
COMMIT;
)sql";

// Lays out database (made when missing) and imports the pool into it;
// with taken, takes 90 % of it. Empty when done, else why not.
std::string MakePool(PGconn* admin, const std::string& database, bool taken, bool vacuumed) {
  std::string why;
  const char* name = database.c_str();
  PGresult* found = PQexecParams(admin, "SELECT 1 FROM pg_database WHERE datname = $1", 1, nullptr,
                                 &name, nullptr, nullptr, 0);
  const bool exists = PQresultStatus(found) == PGRES_TUPLES_OK && PQntuples(found) > 0;
  PQclear(found);
  if (exists) return "database " + database + " exists already: run on a fresh server";
  // The name is one of this file's own, never outside input.
  Sql(admin, "CREATE DATABASE " + database, why);
  if (!why.empty()) return why;
  std::unique_ptr<PoolJournal> pool = OpenPool(database, why);
  if (pool == nullptr) return "cannot open the pool: " + why;
  for (std::int64_t first = 0; first < kPoolSize; first += kImportChunk) {
    PoolImport import{kItem, {}, "bench", "bench"};
    for (std::int64_t i = first; i < first + kImportChunk; ++i) import.values.push_back(Value(i));
    PoolImportReport report;
    if (pool->Import(import, report) != kJournalOk) return "pool import: " + pool->Detail();
  }
  pool.reset();
  PgConnection conn = Connect(database.c_str());
  if (!vacuumed) Sql(conn.get(), "ALTER TABLE velk.pool_value SET (autovacuum_enabled = off)", why);
  Sql(conn.get(), "VACUUM ANALYZE", why);
  if (!taken || !why.empty()) return why;
  Sql(conn.get(), kFill, why);
  if (!why.empty() || !vacuumed) return why;
  // Autovacuum cleans the pool by itself under the layout's settings; the
  // statistics it goes by arrive within a second or so.
  const char* wait = std::getenv("VELKSN_BENCH_VACUUM_WAIT");
  const int seconds = wait != nullptr ? std::atoi(wait) : 300;
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const std::string done = Sql(conn.get(),
                                 "SELECT autovacuum_count > 0 AND n_dead_tup < 2000 FROM "
                                 "pg_stat_user_tables WHERE relid = 'velk.pool_value'::regclass",
                                 why);
    if (!why.empty()) return why;
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    if (done == "t") {
      Note(database + ": autovacuum cleaned the pool " + std::to_string(waited) +
           " s after the fill");
      break;
    }
    if (waited >= seconds) {
      Note(database + ": no autovacuum within " + std::to_string(seconds) +
           " s; vacuumed by the benchmark");
      Sql(conn.get(), "VACUUM velk.pool_value", why);
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return why;
}

// Makes the pools once, before the first case runs. Empty when done.
const std::string& Pools() {
  static const std::string made = [] {
    PgConnection admin = Connect("postgres");
    if (PQstatus(admin.get()) != CONNECTION_OK) return std::string(PQerrorMessage(admin.get()));
    std::string why = MakePool(admin.get(), "velk_fresh", false, true);
    if (why.empty()) why = MakePool(admin.get(), "velk_taken", true, true);
    const char* unvacuumed = std::getenv("VELKSN_BENCH_UNVACUUMED");
    if (why.empty() && (unvacuumed == nullptr || std::string(unvacuumed) != "0")) {
      why = MakePool(admin.get(), "velk_unvacuumed", true, false);
    }
    return why;
  }();
  return made;
}

const Completion kBurned{true, 0, "", true, ""};

void BM_Reserve(benchmark::State& state, const char* database) {
  std::string why = Pools();
  std::unique_ptr<PoolJournal> pool;
  if (why.empty()) pool = OpenPool(database, why);
  if (!why.empty() || pool == nullptr) state.SkipWithError(("no pool: " + why).c_str());
  for (auto _ : state) {
    BurnAttempt attempt;
    attempt.station = "bench-station";
    attempt.operatorLogin = "operator";
    attempt.unit.devicePath = "usb:1:5";
    attempt.sourceMode = 0;
    attempt.imageSha256 = std::string(64, 'a');
    attempt.items.push_back(ItemValue{kItem, "", false, true});
    const auto start = std::chrono::steady_clock::now();
    int r = pool->Reserve(attempt, nullptr);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (r == kJournalOk) r = pool->Complete(attempt.id, kBurned);
    if (r != kJournalOk) {
      state.SkipWithError(
          (std::string(velk::record::JournalResultText(r)) + ": " + pool->Detail()).c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_Reserve, fresh, "velk_fresh")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Reserve, taken90, "velk_taken")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(BM_Reserve, taken90_unvacuumed, "velk_unvacuumed")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace

// As BENCHMARK_MAIN, with the pools made before the first case (their
// making is no case's time), and at the end each pool's free values'
// table as the runs left it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const auto start = std::chrono::steady_clock::now();
  if (!Pools().empty()) {
    Note("cannot make the pools: " + Pools());
    return 1;
  }
  Note("pools made in " +
       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::steady_clock::now() - start)
                          .count()) +
       " s");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* database : {"velk_fresh", "velk_taken", "velk_unvacuumed"}) {
    PgConnection conn = Connect(database);
    if (PQstatus(conn.get()) != CONNECTION_OK) continue;
    std::string why;
    const std::string figures =
        Sql(conn.get(),
            "SELECT format('%s dead rows in pool_value, %s autovacuums', n_dead_tup, "
            "autovacuum_count) "
            "FROM pg_stat_user_tables WHERE relid = 'velk.pool_value'::regclass",
            why);
    Note(std::string(database) + " at the end: " + (why.empty() ? figures : why));
  }
  return 0;
}
