#!/bin/sh
# The burn with the journal and verification on against the same burn with
# both off, in one run with the repetitions of both cases interleaved (the
# machine is shared: a burst of load then falls on both alike): the median
# of each, the ratio of the medians, and the spread of the ratio over the
# repetitions (each repetition's recorded mean over the plain one's).
#   bench/record_bench.sh [BUILD_DIR]   (default build; needs -DVELKSN_BENCH=ON)
set -eu
if [ -n "${VELKSN_BENCH_CPUS:-}" ] && [ -z "${VELKSN_BENCH_PINNED:-}" ]; then
  # Pinned as asked (VELKSN_BENCH_CPUS, a taskset list), peer and station alike.
  VELKSN_BENCH_PINNED=1 exec taskset -c "$VELKSN_BENCH_CPUS" "$0" "$@"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
REPS=${VELKSN_BENCH_REPS:-15}
OUT=$(mktemp)
trap 'rm -f "$OUT"' EXIT
echo "load before: $(uptime)"
"$BUILD/bench/bench_record" --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.5 --benchmark_format=json --benchmark_out="$OUT" --benchmark_out_format=json \
  >/dev/null 2>&1
echo "load after:  $(uptime)"
python3 - "$OUT" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        if b.get("error_occurred"):
            sys.exit("benchmark failed: " + b.get("error_message", ""))
        name = "/".join(p for p in b["run_name"].split("/")
                        if not p.startswith(("repeats:", "real_time", "min_time:")))
        runs.setdefault(name, []).append(b["real_time"])
def median(v):
    v = sorted(v); n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2
def quartiles(v):
    v = sorted(v); n = len(v)
    return v[n // 4], v[(3 * n) // 4]
for name, times in runs.items():
    lo, hi = quartiles(times)
    print(f"{name:30s} median {median(times):7.2f} ms  (quartiles {lo:.2f} - {hi:.2f}, {len(times)} runs)")
on, off = runs.get("BM_Burn/recorded_verified"), runs.get("BM_Burn/plain")
if on and off:
    ratios = [a / b for a, b in zip(on, off)]
    lo, hi = quartiles(ratios)
    print(f"ratio recorded_verified / plain: {median(on) / median(off):.2f} "
          f"(per repetition: median {median(ratios):.2f}, quartiles {lo:.2f} - {hi:.2f}, "
          f"range {min(ratios):.2f} - {max(ratios):.2f})")
PY
