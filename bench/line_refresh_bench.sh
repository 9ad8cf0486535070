#!/bin/sh
# One refresh of velk-line over a pool of 1,000,000 attempts and 1,100,000
# values, beside a throw-away PostgreSQL server: wall time, velk-line's CPU
# and the server's CPU per refresh (median, quartiles, extremes). Filling
# the pool takes a minute or two before the first refresh. Builds nothing.
#   bench/line_refresh_bench.sh [BUILD_DIR]   (default build; needs -DVELKSN_BENCH=ON)
# VELKSN_BENCH_REPS (30) sets the refreshes timed.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
PROGRAM=$BUILD/bench/bench_line_refresh
[ -x "$PROGRAM" ] || { echo "no $PROGRAM: configure with -DVELKSN_BENCH=ON and build bench_line_refresh" >&2; exit 2; }
echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), $(. /etc/os-release && echo "$PRETTY_NAME")"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$ROOT/tests/support/with-pg-server" "$PROGRAM" || status=$?
echo "load after:  $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
