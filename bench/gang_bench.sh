#!/bin/sh
# The gang's benchmarks (bench/gang_bench.py): units per second of 1, 8 and
# 24 slots against the device time of USB 2.0 high-speed, the classic
# station's CPU time per unit beside the gang's, and how long a slot waits
# for the window. Runs in a process namespace of its own where one can be
# made, so that stations of other work on the machine do not stop this
# one's start.
#   bench/gang_bench.sh [BUILD_DIR] [gang_bench.py options]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
[ $# -gt 0 ] && shift
ns=$ROOT/tests/support/own-pid-namespace
echo "load before: $(uptime)"
if "$ns" --probe; then
  "$ns" -- python3 "$ROOT/bench/gang_bench.py" --program-dir "$BUILD/bin" "$@"
else
  python3 "$ROOT/bench/gang_bench.py" --program-dir "$BUILD/bin" "$@"
fi
echo "load after:  $(uptime)"
