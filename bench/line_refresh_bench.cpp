// What one refresh of velk-line costs over a pool whose record holds a
// line's history: 1,000,000 attempts of 12 stations over the last 100 days
// (about 80,000 of them in the 8 days velk-line counts over, 10,000 in the
// last 24 hours) and 1,100,000 pool values, 1,000,000 of them taken.
//
// Runs beside a server (bench/line_refresh_bench.sh starts a throw-away
// one). The pool is laid out by the station's code in a database of its
// own, filled by SQL in one transaction (as burns leave the rows, but
// without 1,000,000 burns), analyzed, and read by velk-line's own reader
// and figures (line::PoolSource, line::LineState) as a login of
// velk_viewer. Between refreshes a station burns one unit (outside the
// timing), so that every refresh has something new to read.
//
// Each refresh is timed three ways: its wall time, the CPU time of the
// thread that refreshes (velk-line's side: the queries' answers read and
// the figures counted) and the CPU time of the server process that serves
// the viewer's session (from /proc/PID/stat: the server runs on this
// machine). The first refresh (velk-line's start) is reported apart.
#include <libpq-fe.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "line/line_state.h"
#include "line/pool_source.h"
#include "bench/pg_bench_sql.h"
#include "record/pool_journal.h"

namespace {

using velk::record::kJournalOk;

constexpr const char* kDatabase = "velk_line_bench";
constexpr const char* kViewer = "velk_line_bench_viewer";

using velk::bench::Connect;
using velk::bench::PgConnection;
using velk::bench::Sql;

// The history: attempt n (1 to 1,000,000) started n * 8.64 s after 100
// days ago, at station n % 12, on unit n (one in 25 a second attempt of
// the unit before it: a rework after a failure). One in 25 failed, one in
// 2,000 is in doubt. Every burned attempt took one value; 100,000 values
// are left free.
constexpr const char* kFill = R"sql(
BEGIN;
CREATE TEMP TABLE fill_attempt AS
  WITH a AS (
    INSERT INTO velk.attempt (state, start_time, end_time, station, operator, device_path,
                              usb_serial, source_mode, result_code, result_text, verified)
    SELECT CASE WHEN n % 2000 = 7 THEN 'in-doubt' WHEN n % 25 = 3 THEN 'failed'
                ELSE 'burned' END,
           to_char(t AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
           CASE WHEN n % 2000 = 7 THEN NULL
                ELSE to_char((t + interval '6 seconds') AT TIME ZONE 'UTC',
                             'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"') END,
           'line-' || (n % 12), 'operator', 'usb:1:' || (n % 100),
           'U' || (CASE WHEN n % 25 = 4 THEN n - 1 ELSE n END), 0,
           CASE WHEN n % 25 = 3 THEN 10 ELSE 0 END,
           CASE WHEN n % 25 = 3 THEN 'the device did not answer' ELSE '' END, n % 25 <> 3
      FROM (SELECT n, now() - interval '100 days' + n * interval '8.64 seconds' AS t
              FROM generate_series(1, 1000000) n) s
    RETURNING id, state, start_time)
  SELECT id, state, start_time FROM a;
INSERT INTO velk.pool_value (item, value, state, attempt_id, station, reserved_time,
                             import_time, import_by, import_source)
  SELECT 'SN', 'SN' || lpad(id::text, 10, '0'), state, id, 'line', start_time,
         '2026-01-01T00:00:00.000Z', 'bench', 'bench'
    FROM fill_attempt WHERE state IN ('burned', 'in-doubt');
INSERT INTO velk.pool_value (item, value, import_time, import_by, import_source)
  SELECT 'SN', 'SN' || lpad((2000000 + n)::text, 10, '0'), '2026-01-01T00:00:00.000Z', 'bench',
         'bench'
    FROM generate_series(1, 1000000 - (SELECT count(*) FROM velk.pool_value) + 100000) n;
INSERT INTO velk.pool_item (item, kind) VALUES ('SN', 'char') ON CONFLICT DO NOTHING;
COMMIT;
)sql";

// Where the layout keeps when each row last changed, the rows of the fill
// changed when their times say, as a line's burns would have left them
// (the triggers that stamp a change are left out while this is written).
constexpr const char* kChangedWhenMade = R"sql(
BEGIN;
SET LOCAL session_replication_role = replica;
DO $$ BEGIN
  IF EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = 'velk.attempt'::regclass
              AND attname = 'changed_at') THEN
    UPDATE velk.attempt SET changed_at = coalesce(end_at, start_at);
    UPDATE velk.pool_value SET changed_at = coalesce(reserved_at, now() - interval '100 days');
  END IF;
END $$;
COMMIT;
)sql";

// One more burn of station line-0: an attempt and its value, as a
// station's Reserve and Complete leave them.
constexpr const char* kBurn = R"sql(
WITH a AS (
  INSERT INTO velk.attempt (state, start_time, end_time, station, operator, device_path,
                            usb_serial, source_mode, result_code, result_text, verified)
  VALUES ('burned', to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
          to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'), 'line-0',
          'operator', 'usb:1:1', 'N' || clock_timestamp(), 0, 0, '', true)
  RETURNING id, start_time)
UPDATE velk.pool_value p SET state = 'burned', attempt_id = a.id, station = 'line-0',
       reserved_time = a.start_time
  FROM a
 WHERE (p.item, p.value) = (SELECT item, value FROM velk.pool_value
                             WHERE item = 'SN' AND state = 'free' ORDER BY seq LIMIT 1)
)sql";

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// User and system time of process pid, in milliseconds; -1 when unknown.
double ProcessCpuMs(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::atof(field.c_str());
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Spread {
  double median, q1, q3, min, max;
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
  };
  return {at(0.5), at(0.25), at(0.75), v.front(), v.back()};
}

void Print(const char* what, const std::vector<double>& v) {
  const Spread s = SpreadOf(v);
  std::printf("%-28s %9.2f %9.2f-%-9.2f %9.2f %9.2f\n", what, s.median, s.q1, s.q3, s.min, s.max);
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "line_refresh_bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main() {
  const char* repsText = std::getenv("VELKSN_BENCH_REPS");
  const int reps = repsText != nullptr ? std::max(3, std::atoi(repsText)) : 30;
  std::string why;
  PgConnection admin = Connect("postgres");
  if (PQstatus(admin.get()) != CONNECTION_OK) return Fail(PQerrorMessage(admin.get()));
  // The names are this file's own, never outside input.
  Sql(admin.get(), std::string("CREATE DATABASE ") + kDatabase, why);
  Sql(admin.get(),
      std::string("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = "
                  "'velk_viewer') THEN CREATE ROLE velk_viewer NOLOGIN; END IF; END $$; "
                  "CREATE ROLE ") +
          kViewer + " LOGIN IN ROLE velk_viewer",
      why);
  if (!why.empty()) return Fail(why);
  {
    std::unique_ptr<velk::record::PoolJournal> pool;
    if (velk::record::OpenPoolJournal(std::string("dbname=") + kDatabase, pool, why) !=
        kJournalOk) {
      return Fail("cannot lay out the pool: " + why);
    }
  }
  PgConnection owner = Connect(kDatabase);
  const auto fillStart = std::chrono::steady_clock::now();
  Sql(owner.get(), kFill, why);
  Sql(owner.get(), kChangedWhenMade, why);
  Sql(owner.get(), "VACUUM ANALYZE", why);
  if (!why.empty()) return Fail("fill: " + why);
  std::fprintf(stderr, "pool filled in %lld s\n",
               static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::steady_clock::now() - fillStart)
                                          .count()));

  std::unique_ptr<velk::line::PoolSource> source =
      velk::line::PoolSource::Open(std::string("dbname=") + kDatabase + " user=" + kViewer, why);
  if (source == nullptr) return Fail(why);
  int failed = 0;
  velk::line::LineState state(
      "pool",
      [&](std::int64_t since, velk::line::RecordRead& read, std::string& detail) {
        const int r = source->Read(since, read, detail);
        if (r != kJournalOk) {
          ++failed;
          std::fprintf(stderr, "read failed: %s\n", detail.c_str());
        }
        return r;
      },
      100);
  std::vector<double> wall, client, server;
  std::string backend;
  for (int i = 0; i <= reps; ++i) {
    if (i > 0) Sql(owner.get(), kBurn, why);
    if (!why.empty()) return Fail("burn: " + why);
    const double serverBefore = backend.empty() ? 0 : ProcessCpuMs(backend);
    const double cpuBefore = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    state.Refresh(NowMs());
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = ThreadCpuMs() - cpuBefore;
    if (backend.empty()) {
      backend = Sql(
          admin.get(),
          std::string("SELECT pid FROM pg_stat_activity WHERE usename = '") + kViewer + "'", why);
      if (backend.empty()) return Fail("no server process for the viewer's session");
      std::printf("first refresh (velk-line's start): %.1f ms, velk-line CPU %.1f ms\n", ms, cpu);
      continue;
    }
    wall.push_back(ms);
    client.push_back(cpu);
    server.push_back(ProcessCpuMs(backend) - serverBefore);
  }
  const velk::line::LineSnapshot snapshot = state.Snapshot();
  long long burned = 0;
  for (const auto& s : snapshot.figures.stations) burned += s.burned24h;
  std::printf("%d refreshes; last: %zu stations, %lld burned in 24 h, %zu items\n", reps,
              snapshot.figures.stations.size(), burned, snapshot.figures.items.size());
  std::printf("%-28s %9s %19s %9s %9s\n", "per refresh, ms", "median", "IQR", "min", "max");
  Print("wall time", wall);
  Print("velk-line CPU", client);
  Print("server CPU", server);
  // The server's CPU time is counted in ticks (10 ms): over all refreshes,
  // the mean is finer than any one of them.
  double serverTotal = 0;
  for (double ms : server) serverTotal += ms;
  std::printf("server CPU, mean of %zu refreshes: %.2f ms\n", server.size(),
              serverTotal / static_cast<double>(server.size()));
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0)
      std::printf("velk-line's peak memory: %s\n", line.c_str() + 6);
  }
  return failed == 0 && snapshot.source.readable ? 0 : Fail("a refresh failed");
}
