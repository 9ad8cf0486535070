#!/bin/sh
# Loads ID list files that are one line without a line feed, 16, 32, 64 and
# 128 MiB long, with LoadIdList on a GBK station (VELKSN_CODEPAGE=936) and,
# in the same hyperfine run, passes each file through
#   iconv -f GBK -t UTF-8 FILE | tr -d ' \t\r' | uniq > /dev/null
# Two kinds of file, both with CR alone ending their records:
#   blank: blank records (a space and a CR): the loader looks at every byte
#          and loads an empty list;
#   gbk:   IDs (中00000001 in GBK): the one line is far longer than an ID may
#          be, so the loader refuses it (exit 1, which hyperfine ignores).
# It prints mean wall and CPU (user + system) times per size and per MiB: a
# loader linear in the file size spends the same time per MiB at every size.
#   bench/ids_long_line.sh [BUILD_DIR]   (default: build-bench, configured if needed)
# VELKSN_BENCH_SIZES sets the sizes in MiB, VELKSN_BENCH_KINDS the kinds,
# VELKSN_BENCH_RUNS the timed runs (3).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build-bench}
SIZES=${VELKSN_BENCH_SIZES:-16 32 64 128}
KINDS=${VELKSN_BENCH_KINDS:-blank gbk}
RUNS=${VELKSN_BENCH_RUNS:-3}
LOADER=$BUILD/bin/velk-bench-loadids

if [ ! -x "$LOADER" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELKSN_BENCH=ON \
    -DVELKSN_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j2 --target velk-bench-loadids
fi
for tool in hyperfine iconv python3; do
  command -v "$tool" >/dev/null || { echo "bench/ids_long_line.sh needs $tool" >&2; exit 2; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
for KIND in $KINDS; do
  case $KIND in
    blank) RECORD=' ' ;;
    gbk) RECORD=$(printf '\326\32000000001') ;;
    *) echo "unknown kind $KIND" >&2; exit 2 ;;
  esac
  for MIB in $SIZES; do
    FILE=$WORK/$KIND-$MIB.ids
    yes "$RECORD" | head -c $((MIB * 1048576)) | tr '\n' '\r' >"$FILE"
    hyperfine --warmup 1 --runs "$RUNS" -i --export-json "$WORK/$KIND-$MIB.json" \
      -n LoadIdList "VELKSN_CODEPAGE=936 $LOADER $FILE" \
      -n pipeline "iconv -f GBK -t UTF-8 $FILE | tr -d ' \t\r' | uniq > /dev/null" >/dev/null 2>&1
    rm -f "$FILE"
  done
done

python3 - "$WORK" "$KINDS" $SIZES <<'PY'
import json, sys
work, kinds, sizes = sys.argv[1], sys.argv[2].split(), [int(s) for s in sys.argv[3:]]
print("| file | LoadIdList mean (CPU) | CPU per MiB | pipeline mean (CPU) | CPU per MiB | ratio (CPU) |")
print("|---|---|---|---|---|---|")
for kind in kinds:
    for mib in sizes:
        runs = {r["command"]: r for r in json.load(open(f"{work}/{kind}-{mib}.json"))["results"]}
        load, pipe = runs["LoadIdList"], runs["pipeline"]
        cpu = lambda r: r["user"] + r["system"]
        print(f"| {kind}, {mib} MiB | {load['mean']*1000:.0f} ms ({cpu(load)*1000:.0f} ms) | "
              f"{cpu(load)*1000/mib:.1f} ms | {pipe['mean']*1000:.0f} ms ({cpu(pipe)*1000:.0f} ms) | "
              f"{cpu(pipe)*1000/mib:.1f} ms | {cpu(load)/cpu(pipe):.2f} |")
PY
