#!/bin/sh
# The pool's CSV export (VelkSN --journal-export) over a pool of 100,000
# burned attempts, each with two values and its label (every tenth also a
# reprint), beside a throw-away PostgreSQL server whose commits wait for the
# disk (tests/support/with-pg-server --durable). Each program given is run
# VELKSN_BENCH_REPS (5) times, the programs taking turns, on the same pool;
# the script prints per program the median, mean, standard deviation and
# extremes of the export's wall time, and says when two programs' exports
# differ. Builds nothing.
#   bench/pool_export_bench.sh VELKSN [VELKSN...]   (e.g. a build before and after a change)
# VELKSN_BENCH_ATTEMPTS (100000) changes the pool's size.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || { echo "usage: $0 VELKSN [VELKSN...]" >&2; exit 2; }
if [ -z "${VELKSN_BENCH_INSIDE:-}" ]; then
  for program in "$@"; do
    [ -x "$program" ] || { echo "no program $program" >&2; exit 2; }
  done
  echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  VELKSN_BENCH_INSIDE=1 exec "$ROOT/tests/support/with-pg-server" --durable \
    "$ROOT/tests/support/own-pid-namespace" "$0" "$@"
fi
ATTEMPTS=${VELKSN_BENCH_ATTEMPTS:-100000}
REPS=${VELKSN_BENCH_REPS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
n=0
for program in "$@"; do
  n=$((n + 1))
  mkdir -p "$WORK/s$n"
  cp "$program" "$WORK/s$n/VelkSN"
  printf '[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\npool=dbname=postgres\n[filelist]\nsn=SN,sn.txt,char\n' \
    >"$WORK/s$n/velkids.ini"
done
# The station's own code lays the pool out; the attempts are then written
# by SQL as burns leave them (the values' pool rows are not needed by the export).
printf 'X0\n' >"$WORK/s1/x.ids"
(cd "$WORK/s1" && ./VelkSN --pool-import SN x.ids >/dev/null)
psql -q -v ON_ERROR_STOP=1 <<SQL
BEGIN;
CREATE TEMP TABLE fill AS
  WITH a AS (INSERT INTO velk.attempt (state, start_time, end_time, station, operator,
               device_path, source_mode, result_code, result_text, verified, db_login)
             SELECT 'burned', '2027-01-03T08:00:00.000Z', '2027-01-03T08:00:01.000Z',
                    'bench-export', 'operator', 'usb:1:5', 0, 0, '', true, session_user
             FROM generate_series(1, $ATTEMPTS) RETURNING id)
  SELECT id, row_number() OVER (ORDER BY id) AS n FROM a;
INSERT INTO velk.attempt_value (attempt_id, position, item, value, shared, from_pool, holds)
  SELECT id, 0, 'SN', 'SN' || lpad(n::text, 8, '0'), false, false, true FROM fill
  UNION ALL
  SELECT id, 1, 'MAC', lpad(to_hex(n), 12, '0'), false, false, true FROM fill;
INSERT INTO velk.attempt_label (attempt_id, reprint, print_time, printer, by_login, reason,
                                db_login)
  SELECT id, false, '2027-01-03T08:00:02.000Z', 'cups:labels', '', '', session_user FROM fill
  UNION ALL
  SELECT id, true, '2027-01-03T09:00:00.000Z', 'cups:labels', 'alice', 'torn', session_user
  FROM fill WHERE n % 10 = 0;
COMMIT;
VACUUM ANALYZE;
SQL
: >"$WORK/times"
rep=0
while [ "$rep" -lt "$REPS" ]; do
  rep=$((rep + 1))
  i=0
  for program in "$@"; do
    i=$((i + 1))
    start=$(date +%s.%N)
    (cd "$WORK/s$i" && ./VelkSN --journal-export out.csv >/dev/null)
    end=$(date +%s.%N)
    echo "$i $start $end $(wc -l <"$WORK/s$i/out.csv")" >>"$WORK/times"
  done
done
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
# Every program wrote the same export.
i=0
for program in "$@"; do
  i=$((i + 1))
  cmp -s "$WORK/s1/out.csv" "$WORK/s$i/out.csv" || echo "the export of $program differs from the first's"
done
python3 - "$WORK/times" "$@" <<'PY'
import statistics, sys
runs = {}
lines = {}
for line in open(sys.argv[1]):
    i, start, end, rows = line.split()
    runs.setdefault(int(i), []).append(float(end) - float(start))
    lines[int(i)] = int(rows)
print("\nCSV export of the pool, seconds per export over the repetitions")
print(f"{'program':40s} {'reps':>4s} {'median':>7s} {'mean':>7s} {'stddev':>7s} {'min':>7s} {'max':>7s} {'lines':>7s}")
for i, times in sorted(runs.items()):
    sd = statistics.stdev(times) if len(times) > 1 else 0
    print(f"{sys.argv[1 + i][-40:]:40s} {len(times):4d} {statistics.median(times):7.2f} "
          f"{statistics.mean(times):7.2f} {sd:7.2f} {min(times):7.2f} {max(times):7.2f} {lines[i]:7d}")
PY
