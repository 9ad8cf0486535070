#!/bin/sh
# Reserve from a pool of 1,000,000 values with 90 % taken against the same
# pool with none taken (and, for scale, 90 % taken with nothing vacuumed),
# in one run beside a throw-away PostgreSQL server whose commits wait for
# the disk (tests/support/with-pg-server --durable). Making the pools takes
# a few minutes (three imports of a million values, two fills, waiting for
# autovacuum) before the first case; the repetitions of the cases are then
# interleaved at random. Builds nothing.
#   bench/pool_fill_bench.sh [BUILD_DIR]   (default build; needs -DVELKSN_BENCH=ON)
# VELKSN_BENCH_REPS (10), VELKSN_BENCH_MIN_TIME (1 s per repetition),
# VELKSN_BENCH_VACUUM_WAIT (300 s) and VELKSN_BENCH_UNVACUUMED (1; 0 leaves
# that case out) change it.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PROGRAM=$BUILD/bench/bench_pool_fill
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: configure with -DVELKSN_BENCH=ON and build bench_pool_fill" >&2; exit 2; }
REPS=${VELKSN_BENCH_REPS:-10}
MIN_TIME=${VELKSN_BENCH_MIN_TIME:-1}
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$ROOT/tests/support/with-pg-server" --durable "$PROGRAM" --benchmark_repetitions="$REPS" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time="$MIN_TIME" \
  --benchmark_format=json --benchmark_out="$OUT" --benchmark_out_format=json >/dev/null \
  || status=$?
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$status" -eq 0 ] || { echo "bench_pool_fill failed ($status)" >&2; exit "$status"; }
python3 - "$OUT" <<'PY'
import json, statistics, sys
report = json.load(open(sys.argv[1]))
runs = {}
for b in report["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    if b.get("error_occurred"):
        sys.exit(f"{b['run_name']} failed: {b.get('error_message', '')}")
    name = b["run_name"].split("/")[1]
    runs.setdefault(name, []).append(b)

def quartiles(values):
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return q[0], q[2]

print("\nReserve of one pool value, ms per Reserve over the repetitions")
print(f"{'pool':20s} {'reps':>4s} {'median':>7s} {'mean':>7s} {'stddev':>7s} {'IQR':>15s} {'min':>7s} {'max':>7s} {'takes/rep':>9s}")
medians = {}
for name in ("fresh", "taken90", "taken90_unvacuumed"):
    reps = runs.get(name)
    if not reps:
        continue
    times = [b["real_time"] for b in reps]
    lo, hi = quartiles(times)
    medians[name] = statistics.median(times)
    print(f"{name:20s} {len(times):4d} {medians[name]:7.3f} {statistics.mean(times):7.3f} "
          f"{statistics.stdev(times) if len(times) > 1 else 0:7.3f} {lo:7.3f}-{hi:7.3f} "
          f"{min(times):7.3f} {max(times):7.3f} {int(statistics.median(b['iterations'] for b in reps)):9d}")
if "fresh" in medians:
    for name in ("taken90", "taken90_unvacuumed"):
        if name in medians:
            print(f"{name} / fresh, medians: {medians[name] / medians['fresh']:.2f}")
PY
