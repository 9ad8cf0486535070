#!/bin/sh
# Building private-data images: imgweld against mkfs.fat -C followed by
# mcopy of the same files, in the same run.
#   bench/image_bench.sh [PROGRAM_DIR]   (default build/bin)
# Case 1: a 1 MiB image holding three small item files.
# Case 2: a 64 MiB image holding 300 files of 1 to 100 KiB in a few folders.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=$(cd "${1:-$ROOT/build/bin}" && pwd)
PATH=$PATH:/usr/sbin:/sbin
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK" MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 TZ=UTC

# Case 1 content: what a burn stages.
mkdir -p "$WORK/small"
printf 'SN20240001' > "$WORK/small/SN.TXT"
printf '00:11:22:33:44:55' > "$WORK/small/MAC.TXT"
printf 'BT-0001' > "$WORK/small/BT.TXT"

# Case 2 content: 300 files of 1..100 KiB in five folders, fixed seed.
mkdir -p "$WORK/large"
i=0
while [ $i -lt 300 ]; do
  d="$WORK/large/folder$((i % 5))"
  mkdir -p "$d"
  kib=$(( (i * 37) % 100 + 1 ))
  head -c $((kib * 1024)) /dev/urandom > "$d/file$i.bin"
  i=$((i + 1))
done

describe() {  # image size format root
  printf '[system]\r\nver=100\r\n[fsinfo]\r\ndisccnt=1\r\ndisc0=c\r\n[c]\r\ndisc=c\r\nfsname=%s\r\n%bsize=%s\r\nattr=0\r\nrootcnt=1\r\nroot0=%s\r\n' \
    "$1" "$3" "$2" "$4"
}
describe "$WORK/w1.img" 1048576 "" "$WORK/small" > "$WORK/d1.ini"
describe "$WORK/w2.img" 67108864 "format=fat16\r\n" "$WORK/large" > "$WORK/d2.ini"

# As in a burn, each run starts from the empty formatted image at the
# image's path (made outside the timing); the peer removes it first because
# mkfs.fat -C wants to create its file.
mkfs.fat -C "$WORK/empty1.img" 1024 >/dev/null
mkfs.fat -F 16 -C "$WORK/empty2.img" 65536 >/dev/null

hyperfine --warmup 3 --min-runs 30 --export-json "$WORK/small.json" \
  --prepare "cp $WORK/empty1.img $WORK/w1.img && cp $WORK/empty1.img $WORK/p1.img" \
  -n imgweld "$BIN/imgweld $WORK/d1.ini x" \
  -n 'mkfs.fat+mcopy' "rm -f $WORK/p1.img && mkfs.fat -C $WORK/p1.img 1024 >/dev/null && mcopy -i $WORK/p1.img $WORK/small/* ::/"
hyperfine --warmup 3 --min-runs 30 --export-json "$WORK/large.json" \
  --prepare "cp $WORK/empty2.img $WORK/w2.img && cp $WORK/empty2.img $WORK/p2.img" \
  -n imgweld "$BIN/imgweld $WORK/d2.ini x" \
  -n 'mkfs.fat+mcopy' "rm -f $WORK/p2.img && mkfs.fat -F 16 -C $WORK/p2.img 65536 >/dev/null && mcopy -s -i $WORK/p2.img $WORK/large/* ::/"

python3 - "$WORK/small.json" "$WORK/large.json" <<'PY'
import json, sys
# Medians: the machine is shared, and a few slow runs of either side say
# more about the neighbours than about the builders.
for name, path in zip(("1 MiB, 3 item files", "64 MiB, 300 files"), sys.argv[1:]):
    r = {x["command"]: x for x in json.load(open(path))["results"]}
    ours, peer = r["imgweld"], r["mkfs.fat+mcopy"]
    print(f"{name}: imgweld median {ours['median']*1000:.2f} ms (mean {ours['mean']*1000:.2f}), "
          f"mkfs.fat+mcopy median {peer['median']*1000:.2f} ms (mean {peer['mean']*1000:.2f}), "
          f"ratio of medians {ours['median']/peer['median']:.2f}")
PY
