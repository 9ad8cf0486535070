#!/bin/sh
# Loads a list of 1,000,000 IDs (UTF-16 LE with mark, CR LF) with LoadIdList
# and, in the same hyperfine run, passes the same file through
#   iconv -f UTF-16 -t UTF-8 FILE | tr -d ' \t\r' | uniq > /dev/null
# then prints the time ratio and LoadIdList's peak memory against the file.
#   bench/ids.sh [BUILD_DIR]      (default: build-bench, configured if needed)
# VELKSN_BENCH_IDS sets the number of IDs, VELKSN_BENCH_ID_FORMAT their
# printf form (default SN%010.0f: twelve bytes, a typical serial number).
set -eu
if [ -n "${VELKSN_BENCH_CPUS:-}" ] && [ -z "${VELKSN_BENCH_PINNED:-}" ]; then
  # Pinned as asked (VELKSN_BENCH_CPUS, a taskset list), peer and station alike.
  VELKSN_BENCH_PINNED=1 exec taskset -c "$VELKSN_BENCH_CPUS" "$0" "$@"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
COUNT=${VELKSN_BENCH_IDS:-1000000}
FORMAT=${VELKSN_BENCH_ID_FORMAT:-SN%010.0f}
LOADER=$BUILD/bin/velk-bench-loadids

if [ ! -x "$LOADER" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKSN_BENCH=ON \
    -DVELKSN_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j2 --target velk-bench-loadids
fi
for tool in hyperfine iconv /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "bench/ids.sh needs $tool" >&2; exit 2; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
FILE=$WORK/ids.ids
{ printf '\377\376'; seq -f "$FORMAT" 1 "$COUNT" | sed 's/$/\r/' | iconv -f UTF-8 -t UTF-16LE; } >"$FILE"
SIZE=$(stat -c %s "$FILE")
echo "list: $COUNT IDs like $(printf "$FORMAT" 1), UTF-16 LE with mark, CR LF, $SIZE bytes"

echo "load before: $(uptime)"
hyperfine --warmup 2 --runs "${VELKSN_BENCH_RUNS:-10}" --export-json "$WORK/times.json" \
  -n LoadIdList "$LOADER $FILE" \
  -n pipeline "iconv -f UTF-16 -t UTF-8 $FILE | tr -d ' \t\r' | uniq > /dev/null"

echo "load after:  $(uptime)"
/usr/bin/time -v "$LOADER" "$FILE" 2>"$WORK/time.txt"
PEAK_KIB=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
python3 - "$WORK/times.json" "$PEAK_KIB" "$SIZE" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
load, pipe = runs["LoadIdList"], runs["pipeline"]
cpu = lambda r: r["user"] + r["system"]
print(f"LoadIdList median {load['median']*1000:.1f} ms (stddev {load['stddev']*1000:.1f}, min {load['min']*1000:.1f}, "
      f"cpu {cpu(load)*1000:.1f}); pipeline median {pipe['median']*1000:.1f} ms (stddev {pipe['stddev']*1000:.1f}, "
      f"min {pipe['min']*1000:.1f}, cpu {cpu(pipe)*1000:.1f})")
print(f"ratio of medians {load['median']/pipe['median']:.2f}")
print(f"ratio LoadIdList/pipeline: mean {load['mean']/pipe['mean']:.2f}, min {load['min']/pipe['min']:.2f}, "
      f"cpu {cpu(load)/cpu(pipe):.2f}")
peak, size = int(sys.argv[2]) * 1024, int(sys.argv[3])
print(f"LoadIdList peak RSS {peak/2**20:.1f} MiB = {peak/size:.2f} x file size "
      f"({size/2**20:.1f} MiB); target at most 1.20")
PY
