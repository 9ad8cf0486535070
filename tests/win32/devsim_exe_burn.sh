#!/bin/bash
# velk-devsim.exe under wine serves a unit over loopback TCP, VelkSN.exe
# --headless --simulate (also under wine) burns it, and the image the
# simulator stored is judged here on Linux by fsck.fat and read back with
# mtools. On the way the simulator's control input is used (a command, its
# end of input) and a second simulator is ended by a stop request (SIGINT,
# which wine hands to a console program as Ctrl-C): each time its device
# must be unplugged and the simulator end with 0.
#   devsim_exe_burn.sh PROGRAM_DIR WINE_RUN EXAMPLES_DIR
set -u
# Background programs take SIGINT as they would from a terminal.
set -m
PATH=$PATH:/usr/sbin:/sbin
bin=$(cd "$1" && pwd)
wine_run=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
examples=$3
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
# Every program here runs in the build's own prefix, wherever it lies.
export VELKSN_WINEPREFIX=${VELKSN_WINEPREFIX:-$(dirname "$bin")/wine}

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err; do
    [ -s "$f" ] && { echo "--- $f"; tr -d '\r' <"$f"; }
  done
  exit 1
}

# Waits up to $3 seconds for a line of file $1 that holds $2 (the programs
# end their lines with CR LF), and no longer than process $4 (if given) runs.
wait_line() {
  local i
  for ((i = 0; i < $3 * 10; ++i)); do
    tr -d '\r' <"$1" | grep -q -F -e "$2" && return 0
    [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null && break
    sleep 0.1
  done
  tr -d '\r' <"$1" | grep -q -F -e "$2"
}

# Waits up to $2 seconds for process $1 to end; its exit status in $status.
wait_end() {
  local i
  for ((i = 0; i < $2 * 10; ++i)); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      status=$?
      return 0
    fi
    sleep 0.1
  done
  return 1
}

sim_dir=$work/sim
mkdir "$sim_dir" "$work/station"
# Wine's drive Z: is the Unix root.
sim_win="Z:$sim_dir"
for f in VelkSN.exe modhive.dll eZub.dll Dskap.dll Dskap_ex.dll imgweld.exe; do
  cp "$bin/$f" "$work/station/" || fail "the program folder has no $f"
done
cp "$examples/auto-increase/velkids.ini" "$work/station/"

mkfifo "$work/sim.in" "$work/station.in"
# The station first: it asks for every device to be taken off at its start.
(cd "$work/station" && VELKSN_SIM_DIR="$sim_win" exec "$wine_run" ./VelkSN.exe --headless --simulate) \
  <"$work/station.in" >"$work/station.out" 2>"$work/station.err" &
station=$!
pids+=("$station")
exec 8>"$work/station.in"
wait_line "$work/station.out" "ready " 90 "$station" || fail "the station did not become ready"

# The simulator, on a control input held open by this script.
"$wine_run" "$bin/velk-devsim.exe" --dir "$sim_win" --control \
  <"$work/sim.in" >"$work/sim.out" 2>"$work/sim.err" &
sim=$!
pids+=("$sim")
exec 7>"$work/sim.in"
wait_line "$work/sim.out" "plugged velk0" 60 "$sim" || fail "the simulator plugged no device"
grep -q -x 'loopback [0-9]* [0-9A-F]*' "$sim_dir/velk0.sock" ||
  fail "velk0.sock is no loopback entry: $(cat "$sim_dir/velk0.sock")"
echo list >&7
wait_line "$work/sim.out" "devices 1" 10 "$sim" || fail "the simulator did not answer list"

# The station burns it with the next values of the sample setup.
wait_line "$work/station.out" "SN:SN000001" 120 "$station" || fail "no burn finished"
tr -d '\r' <"$work/station.out" | grep -q '^box ' && fail "the station showed a message box"
wait_line "$work/sim.out" "unplugged velk0" 10 || fail "the device did not leave after its finish"
# The station is done with; how it closes under wine is not what this
# test is about (a station that does not is killed).
echo close >&8
exec 8>&-
wait_end "$station" 20 || { echo "note: the station did not close; killed"; kill -KILL "$station"; }

# The end of the control input ends the simulator.
exec 7>&-
wait_end "$sim" 30 || fail "the simulator did not end at the end of its input"
[ "$status" = 0 ] || fail "the simulator ended with $status"

# The image: its length is stored at offset 1024 of the private area.
area=$sim_dir/velk0.area
length=$(od -An -tu4 -j1024 -N4 "$area" | tr -d ' ')
size=$(stat -c %s "$area")
[ -n "$length" ] && [ "$length" -ge 1028 ] && [ "$length" -le "$size" ] ||
  fail "no image length in the area (${length:-none} of $size bytes)"
head -c "$length" "$area" >"$work/image"
fsck=$(fsck.fat -n "$work/image" 2>&1) || fail "fsck.fat -n: $fsck"
problems=$(echo "$fsck" | grep -v -e '^fsck.fat ' -e ' files, .* clusters')
[ -z "$problems" ] || fail "fsck.fat -n: $problems"
export MTOOLSRC=/dev/null MTOOLS_SKIP_CHECK=1 HOME=$work
mkdir "$work/files"
mcopy -s -n -i "$work/image" ::/ "$work/files" || fail "mcopy could not read the image"
for expect in sn.txt=SN000001 mac.txt=00:11:22:33:44:A0 batch.txt=B2024; do
  file=${expect%%=*}
  value=${expect#*=}
  got=$(cat "$work/files/id/$file" 2>/dev/null)
  [ "$got" = "$value" ] || fail "id/$file holds '$got', not '$value'"
done

# A stop request ends a simulator too, its device unplugged.
"$wine_run" "$bin/velk-devsim.exe" --dir "$sim_win" unit-b \
  >"$work/sim2.out" 2>"$work/sim2.err" &
sim=$!
pids+=("$sim")
wait_line "$work/sim2.out" "plugged unit-b" 60 "$sim" || fail "the second simulator plugged no device"
kill -INT "$sim"
wait_end "$sim" 30 || fail "the simulator did not end on a stop request"
wait_line "$work/sim2.out" "unplugged unit-b" 1 || fail "the stop request left unit-b plugged"
[ "$status" = 0 ] || fail "the simulator ended with $status on a stop request"
[ ! -e "$sim_dir/unit-b.sock" ] || fail "unit-b.sock stayed"
echo "burned velk0 through velk-devsim.exe; its image is sound and holds the values"
