#!/bin/sh
# The burn record in the shared ID pool against the local SQLite journal,
# and the pool's burns per second with 1, 2, 4 and 8 stations against the
# server's raw commit rate, all in one run beside a throw-away PostgreSQL
# server whose commits wait for the disk (tests/support/with-pg-server
# --durable). The repetitions of every case are interleaved at random, so
# that a burst of load on the shared machine falls on every case alike.
# Builds nothing.
#   bench/pool_bench.sh [BUILD_DIR]   (default build; needs -DVELKSN_BENCH=ON)
# VELKSN_BENCH_REPS (10), VELKSN_BENCH_MIN_TIME (1 s per repetition) and
# VELKSN_BENCH_POOL (100000 values of each item imported first) change it.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PROGRAM=$BUILD/bench/bench_pool
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: configure with -DVELKSN_BENCH=ON and build bench_pool" >&2; exit 2; }
REPS=${VELKSN_BENCH_REPS:-10}
MIN_TIME=${VELKSN_BENCH_MIN_TIME:-1}
OUT=$(mktemp)
ERR=$(mktemp)
trap 'rm -f "$OUT" "$ERR"' EXIT
# user + nice + system + irq + softirq + steal, and all, in ticks.
cpu_ticks() { awk '/^cpu /{print $2 + $3 + $4 + $7 + $8 + $9, $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9}' /proc/stat; }
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
before=$(cpu_ticks)
status=0
"$ROOT/tests/support/with-pg-server" --durable "$PROGRAM" --benchmark_repetitions="$REPS" \
  --benchmark_enable_random_interleaving=true --benchmark_min_time="$MIN_TIME" \
  --benchmark_format=json --benchmark_out="$OUT" --benchmark_out_format=json >/dev/null 2>"$ERR" \
  || status=$?
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg) (the benchmark's own clients and server included)"
[ "$status" -eq 0 ] || { cat "$ERR" >&2; echo "bench_pool failed ($status)" >&2; exit "$status"; }
# What the rest of the machine took meanwhile: all CPU time used, less the
# benchmark's and its server's.
echo "$before $(cpu_ticks) $(sed -n 's/^cpu seconds: benchmark \([0-9.]*\) server \([0-9.-]*\)$/\1 \2/p' "$ERR")" |
  awk -v hz="$(getconf CLK_TCK)" 'NF == 6 {
    total = ($4 - $2) / hz; busy = ($3 - $1) / hz; ours = $5 + ($6 > 0 ? $6 : 0)
    printf "CPU time over the run: %.1f s of %.1f s available; benchmark %.1f s, server %.1f s, others %.1f s (%.0f %% of the machine)\n",
           busy, total, $5, $6, busy - ours, 100 * (busy - ours) / total }' 
python3 - "$OUT" <<'PY'
import json, statistics, sys
report = json.load(open(sys.argv[1]))
runs = {}
for b in report["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    if b.get("error_occurred"):
        sys.exit(f"{b['run_name']} failed: {b.get('error_message', '')}")
    name = "/".join(p for p in b["run_name"].split("/")
                    if not p.startswith(("repeats:", "real_time", "min_time:")))
    runs.setdefault(name, []).append(b)

def spread(values):
    return (statistics.mean(values), statistics.median(values),
            statistics.stdev(values) if len(values) > 1 else 0.0, min(values), max(values))

print(f"{report['context']['num_cpus']} CPUs, {len(next(iter(runs.values())))} repetitions of each case")
cpus = report["context"]["num_cpus"]
def median_of(reps, key):
    values = [b[key] for b in reps if key in b]
    return statistics.median(values) if values else float("nan")

print("\nPer burn: Reserve + Complete (burned), two items; wall time in ms over the repetitions,")
print("CPU in ms per burn (medians): this process + the server's processes")
print(f"{'store':8s} {'mean':>7s} {'median':>7s} {'stddev':>7s} {'min':>7s} {'max':>7s} {'burns/rep':>9s} {'CPU':>6s} {'client':>6s} {'server':>6s}")
per_burn = {}
for store in ("sqlite", "pool"):
    reps = runs.get(f"BM_BurnRecord/{store}", [])
    if not reps:
        continue
    per_burn[store] = spread([b["real_time"] for b in reps])  # milliseconds
    m, med, sd, lo, hi = per_burn[store]
    client = median_of(reps, "client_cpu_ms")
    server = median_of(reps, "server_cpu_ms")
    total = client if store == "sqlite" else median_of(reps, "cpu_ms")
    print(f"{store:8s} {m:7.2f} {med:7.2f} {sd:7.2f} {lo:7.2f} {hi:7.2f} {int(statistics.median(b['iterations'] for b in reps)):9d} "
          f"{total:6.2f} {client:6.2f} {server if store == 'pool' else float('nan'):6.2f}")
if len(per_burn) == 2:
    print(f"added by the pool: {per_burn['pool'][1] - per_burn['sqlite'][1]:.2f} ms (medians), "
          f"{per_burn['pool'][0] - per_burn['sqlite'][0]:.2f} ms (means)")

print(f"\nThroughput per second, median (min - max) over the repetitions; CPU in ms per burn or")
print(f"commit (client + server, medians) and the rate {cpus} CPUs could carry at that cost")
print(f"{'clients':>7s} {'pool burns':>20s} {'CPU':>5s} {'CPU cap':>7s} {'their commits':>13s} {'server commits (peer)':>24s} {'CPU':>5s} {'burn commits/peer':>18s}")
for n in (1, 2, 4, 8):
    burn_reps = runs.get(f"BM_PoolBurns/threads:{n}", [])
    commit_reps = runs.get(f"BM_ServerCommits/threads:{n}", [])
    if not burn_reps or not commit_reps:
        continue
    _, bm, _, blo, bhi = spread([b["items_per_second"] for b in burn_reps])
    _, cm, _, clo, chi = spread([b["items_per_second"] for b in commit_reps])
    bcpu = median_of(burn_reps, "cpu_ms")
    ccpu = median_of(commit_reps, "cpu_ms")
    print(f"{n:7d} {bm:6.0f} ({blo:5.0f} - {bhi:5.0f}) {bcpu:5.2f} {cpus * 1000 / bcpu:7.0f} {2 * bm:13.0f} "
          f"{cm:10.0f} ({clo:5.0f} - {chi:5.0f}) {ccpu:5.2f} {2 * bm / cm:18.2f}")
PY
