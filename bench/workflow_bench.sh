#!/bin/sh
# The burn and the read-back against mkfs.fat + mcopy and mcopy, in one
# run with the repetitions of all cases interleaved (the machine is shared:
# a burst of load then falls on every case alike), and the ratios of the
# medians.
#   bench/workflow_bench.sh [BUILD_DIR]   (default build; needs -DVELKSN_BENCH=ON)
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
"$BUILD/bench/bench_workflow" --benchmark_repetitions="$REPS" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.3 --benchmark_format=json --benchmark_out="$OUT" --benchmark_out_format=json \
  >/dev/null 2>&1
echo "load after:  $(uptime)"
python3 - "$OUT" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"].split("/")[0], []).append(b["real_time"])
def median(v):
    v = sorted(v); n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2
def quartiles(v):
    v = sorted(v); n = len(v)
    return v[n // 4], v[(3 * n) // 4]
for name, times in runs.items():
    lo, hi = quartiles(times)
    print(f"{name:32s} median {median(times):7.2f} ms  (quartiles {lo:.2f} - {hi:.2f}, {len(times)} runs)")
for ours, peer in (("BM_BurnThreeItems", "BM_MkfsMcopyThreeFiles"),
                   ("BM_BurnThreeItemsInProcess", "BM_MkfsMcopyThreeFiles"),
                   ("BM_ReadBackThreeItems", "BM_McopyExtractThreeFiles")):
    if ours in runs and peer in runs:
        print(f"ratio {ours} / {peer}: {median(runs[ours]) / median(runs[peer]):.2f}")
PY
