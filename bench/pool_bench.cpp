// What the burn record costs when a station takes its values from the ID
// pool a line shares (PostgreSQL) instead of its own lists and its local
// SQLite journal, and how the pool carries several stations burning at once
// against the server's own commit rate.
//
// Runs beside a server: bench/pool_bench.sh starts a throw-away one whose
// commits wait for the disk, and libpq finds it through PGHOST and friends
// (the empty connection string connects).
//
// - BM_BurnRecord/sqlite: Reserve + Complete (burned) of one burn of two
//   items, a serial number and a MAC address as a list file station records
//   them, in velkjournal.db in a temporary folder opened as the station
//   opens it.
// - BM_BurnRecord/pool: the same burn with both values taken from the pool.
// - BM_PoolBurns/threads:N: N stations burning at once, each with its own
//   connection, Reserve + Complete in a loop: burns per second.
// - BM_ServerCommits/threads:N (the peer): N clients, each on its own
//   connection, committing one single-row INSERT per transaction: the
//   server's raw commit rate. A burn commits twice (reserve, complete).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/cpu_meter.h"
#include "bench/pg_bench_sql.h"
#include "record/pool_journal.h"
#include "record/sqlite/sqlite_journal.h"
#include "record/station_journal.h"
#include "tests/support/temp_dir.h"

namespace {

using velk::record::BurnAttempt;
using velk::record::BurnJournal;
using velk::record::Completion;
using velk::record::ItemValue;
using velk::record::kJournalOk;
using velk::record::PoolImport;
using velk::record::PoolImportReport;
using velk::record::PoolItemCounts;
using velk::record::PoolJournal;

constexpr const char* kSerialItem = "SN";
constexpr const char* kMacItem = "MAC";
constexpr std::int64_t kImportChunk = 50000;

// Values are unique to this process, so that the benchmark may run again
// against the same server.
std::string SerialValue(std::int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "SN%05d%09lld", static_cast<int>(getpid() % 100000),
                static_cast<long long>(n));
  return text;
}

std::string MacValue(std::int64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X%08llX", static_cast<unsigned>(getpid() & 0xFFFF),
                static_cast<unsigned long long>(n));
  return text;
}

// A burn as a list file station records it: two items, with the digest of
// the image it is about to send.
BurnAttempt Attempt(const std::string& station, bool fromPool, std::int64_t n) {
  BurnAttempt attempt;
  attempt.station = station;
  attempt.operatorLogin = "operator";
  attempt.unit.devicePath = "usb:1:5";
  attempt.unit.usbPort = "1-1.2";
  attempt.sourceMode = 0;
  attempt.imageSha256 = std::string(64, 'a');
  attempt.items.push_back(ItemValue{kSerialItem, fromPool ? "" : SerialValue(n), false, fromPool});
  attempt.items.push_back(ItemValue{kMacItem, fromPool ? "" : MacValue(n), false, fromPool});
  return attempt;
}

const Completion kBurned{true, 0, "", true, ""};

// One burn recorded: Reserve, then Complete as burned. Empty when done,
// else what failed.
std::string RecordBurn(BurnJournal& journal, BurnAttempt attempt) {
  int r = journal.Reserve(attempt, nullptr);
  if (r == kJournalOk) r = journal.Complete(attempt.id, kBurned);
  if (r == kJournalOk) return "";
  return std::string(velk::record::JournalResultText(r)) + ": " + journal.Detail();
}

std::unique_ptr<PoolJournal> OpenPool(std::string& why) {
  std::unique_ptr<PoolJournal> pool;
  if (velk::record::OpenPoolJournal("", pool, why) != kJournalOk) pool.reset();
  return pool;
}

// Makes sure the pool holds at least need free values of both items, and a
// line's list (VELKSN_BENCH_POOL values, 100000 by default) from the first
// call on, so that its tables and indexes have a real list's size. Runs on
// one thread at a time (thread 0 of a benchmark, before the others start
// their loops). Empty when done, else why not.
std::string TopUp(PoolJournal& pool, std::int64_t need) {
  static std::int64_t imported = 0;
  if (imported == 0) {
    const char* size = std::getenv("VELKSN_BENCH_POOL");
    need = std::max<std::int64_t>(need, size != nullptr ? std::atoll(size) : 100000);
  }
  std::vector<PoolItemCounts> counts;
  if (pool.Status(counts) != kJournalOk) return "pool status: " + pool.Detail();
  std::int64_t free = 0;
  int items = 0;
  for (const PoolItemCounts& c : counts) {
    if (c.item == kSerialItem || c.item == kMacItem) {
      free = items++ == 0 ? c.free : std::min(free, c.free);
    }
  }
  if (items < 2) free = 0;
  while (free < need) {
    const std::int64_t count = std::min(kImportChunk, need - free);
    PoolImport serials{kSerialItem, {}, "bench", "bench"};
    PoolImport macs{kMacItem, {}, "bench", "bench"};
    for (std::int64_t i = 0; i < count; ++i) {
      serials.values.push_back(SerialValue(imported + i));
      macs.values.push_back(MacValue(imported + i));
    }
    imported += count;
    PoolImportReport report;
    for (const PoolImport* import : {&serials, &macs}) {
      if (pool.Import(*import, report) != kJournalOk) return "pool import: " + pool.Detail();
      if (report.added != count) return "pool import: values already in the pool";
    }
    free += count;
  }
  return "";
}

void BM_BurnRecord(benchmark::State& state, bool pooled) {
  std::unique_ptr<TempDir> folder;
  std::unique_ptr<BurnJournal> journal;
  std::string why;
  if (pooled) {
    std::unique_ptr<PoolJournal> pool = OpenPool(why);
    if (pool != nullptr) why = TopUp(*pool, state.max_iterations);
    journal = std::move(pool);
  } else {
    folder = std::make_unique<TempDir>();
    velk::record::OpenSqliteJournal(folder->File(velk::record::kJournalFileName),
                                    velk::record::SqliteOptions{}, journal, why);
  }
  // After an error the loop runs no iteration.
  if (journal == nullptr || !why.empty()) {
    state.SkipWithError(("cannot open the journal: " + why).c_str());
  }
  static std::int64_t next = 0;  // the local journal refuses a value burned before
  velk::bench::CpuMeter meter(pooled);
  meter.Start();
  for (auto _ : state) {
    why = RecordBurn(*journal, Attempt("bench-station", pooled, ++next));
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  meter.Report(state, state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_BurnRecord, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_BurnRecord, pool, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PoolBurns(benchmark::State& state) {
  std::string why;
  std::unique_ptr<PoolJournal> pool = OpenPool(why);
  if (pool != nullptr && state.thread_index() == 0) {
    why = TopUp(*pool, state.max_iterations * state.threads());
  }
  // Every thread enters the loop, also after an error (it then runs no
  // iteration): the threads meet at the loop's start and end.
  if (pool == nullptr || !why.empty()) {
    state.SkipWithError(("cannot open the pool: " + why).c_str());
  }
  const std::string station = "bench-station-" + std::to_string(state.thread_index());
  velk::bench::CpuMeter meter(true);
  if (state.thread_index() == 0) meter.Start();
  for (auto _ : state) {
    why = RecordBurn(*pool, Attempt(station, true, 0));
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  // Every thread ran as many burns as thread 0.
  if (state.thread_index() == 0) meter.Report(state, state.iterations() * state.threads());
  state.SetItemsProcessed(state.iterations());
  state.counters["commits_per_second"] = benchmark::Counter(
      2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PoolBurns)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

using velk::bench::PgConnection;

// Empty when the statement ran, else the server's message.
std::string Run(PGconn* conn, const char* sql, const char* parameter = nullptr) {
  PGresult* result = PQexecParams(conn, sql, parameter != nullptr ? 1 : 0, nullptr,
                                  parameter != nullptr ? &parameter : nullptr, nullptr, nullptr, 0);
  const ExecStatusType status = PQresultStatus(result);
  std::string why = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK
                        ? ""
                        : std::string(PQresultErrorMessage(result));
  PQclear(result);
  return why;
}

void BM_ServerCommits(benchmark::State& state) {
  PgConnection conn(PQconnectdb(""));
  std::string why = PQstatus(conn.get()) == CONNECTION_OK ? "" : PQerrorMessage(conn.get());
  static std::once_flag made;
  static std::string madeWhy;
  if (why.empty()) {
    std::call_once(made, [&conn] {
      madeWhy = Run(conn.get(),
                    "CREATE TABLE IF NOT EXISTS bench_commit (id bigserial PRIMARY KEY, "
                    "station text NOT NULL, at timestamptz NOT NULL DEFAULT now())");
    });
    why = madeWhy;
  }
  // As in BM_PoolBurns, every thread enters the loop.
  if (!why.empty()) state.SkipWithError(why.c_str());
  const std::string station = "bench-station-" + std::to_string(state.thread_index());
  velk::bench::CpuMeter meter(true);
  if (state.thread_index() == 0) meter.Start();
  for (auto _ : state) {
    why = Run(conn.get(), "INSERT INTO bench_commit (station) VALUES ($1)", station.c_str());
    if (!why.empty()) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  if (state.thread_index() == 0) meter.Report(state, state.iterations() * state.threads());
  state.SetItemsProcessed(state.iterations());
  state.counters["commits_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerCommits)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

// As BENCHMARK_MAIN, and at the end the CPU time this process and the
// server have used in all, on stderr, so that the script can tell what the
// rest of a shared machine took meanwhile.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fprintf(stderr, "cpu seconds: benchmark %.2f server %.2f\n",
               velk::bench::ProcessCpuSeconds(), velk::bench::ServerCpuSeconds());
  return 0;
}
