#!/bin/sh
# The cycle per device of automatic operation: the real VelkSN --headless
# in list file mode (journal and verification on, the defaults) against
# `velk-devsim --scenario N --interval 0`, from the simulator's "plugged
# NAME" line to the station's green summary, with its spread; against the
# floor of the same stream served by velk-bench-linkhost (the link alone:
# open, greet, 16 transfers, 16 read back, finish) and, for scale,
# mkfs.fat + mcopy building the same image per device. The station's step
# times (VELKSN_STEP_TIMES) give the profile of its cycle.
# The three run in turns, round by round, so that a burst of load on the
# shared machine falls on each alike; the first device of every round is a
# warm-up and not counted.
#   bench/cycle_bench.sh [BUILD_DIR]   (default build; needs -DVELKSN_BENCH=ON)
#   VELKSN_BENCH_ROUNDS (5) rounds of VELKSN_BENCH_DEVICES (11) devices;
#   VELKSN_BENCH_CPUS (e.g. 4-7) pins the whole run with taskset.
# The run takes a process namespace of its own where one can be made, so
# that stations of other work on the machine do not stop this one's start.
set -eu
if [ -z "${VELKSN_BENCH_PINNED:-}" ]; then
  export VELKSN_BENCH_PINNED=1
  ns=$(dirname "$0")/../tests/support/own-pid-namespace
  set -- "$0" "$@"
  if "$ns" --probe; then set -- "$ns" -- "$@"; fi
  if [ -n "${VELKSN_BENCH_CPUS:-}" ]; then set -- taskset -c "$VELKSN_BENCH_CPUS" "$@"; fi
  exec "$@"
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
echo "load before: $(uptime)"
python3 - "$BUILD" "${VELKSN_BENCH_ROUNDS:-5}" "${VELKSN_BENCH_DEVICES:-11}" <<'PY'
import os, selectors, shutil, subprocess, sys, tempfile, time

build, rounds, devices = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bindir = os.path.join(build, "bin")
linkhost = os.path.join(build, "bench", "velk-bench-linkhost")
program = ["VelkSN", "modhive.so", "eZub.so", "Dskap.so", "Dskap_ex.so", "imgweld"]
summary = "log green replace 烧写完成:".encode()
arrived = "log text replace 检测到新设备".encode()
timeout = 120.0


class Lines:
    """Lines of several processes' output, each with the time it was read."""

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.pending = {}

    def add(self, name, stream):
        os.set_blocking(stream.fileno(), False)
        self.sel.register(stream, selectors.EVENT_READ, name)
        self.pending[name] = b""

    def open(self):
        return bool(self.sel.get_map())

    def read(self, wait):
        out = []
        for key, _ in self.sel.select(wait):
            now = time.monotonic()
            data = key.fileobj.read()
            if not data:
                self.sel.unregister(key.fileobj)
                continue
            text = self.pending[key.data] + data
            *lines, self.pending[key.data] = text.split(b"\n")
            out += [(now, key.data, l) for l in lines]
        return out


def until(lines, done, what):
    deadline = time.monotonic() + timeout
    events = []
    while not done(events):
        if time.monotonic() > deadline or not lines.open():
            sys.exit(f"cycle bench: {what} did not finish; last lines: {events[-5:]}")
        events += lines.read(0.5)
    return events


def simulator(sim, n):
    return subprocess.Popen([os.path.join(bindir, "velk-devsim"), "--dir", sim, "--scenario", str(n),
                             "--interval", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)


def cpu_of(proc):
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_utime + usage.ru_stime


def write_setup(folder, n):
    with open(os.path.join(folder, "serials.ids"), "w") as f:
        f.write("".join(f"SN{k:06d}\n" for k in range(1, n + 1)))
    with open(os.path.join(folder, "macs.ids"), "wb") as f:
        f.write(b"\xff\xfe" + "".join(f"001122AABB{k:02X}\r\n" for k in range(1, n + 1)).encode("utf-16-le"))
    with open(os.path.join(folder, "velkids.ini"), "w") as f:
        f.write("[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=0\npath=\\id\\\n[filelist]\n"
                "sn=SN,sn.txt,char,serials.ids,0\nmac=MAC,mac.txt,mac,macs.ids,0\n")


def plugged_times(events):
    return {l.split()[1]: t for t, who, l in events if who == "sim" and l.startswith(b"plugged ")}


def station_round(n):
    with tempfile.TemporaryDirectory() as d:
        for name in program:
            shutil.copy2(os.path.join(bindir, name), d)
        write_setup(d, n)
        sim = os.path.join(d, "sim")
        os.mkdir(sim, 0o700)
        steps_file = os.path.join(d, "steps.txt")
        env = dict(os.environ, VELKSN_SIM_DIR=sim, VELKSN_CODEPAGE="65001", VELKSN_SIMULATION="1",
                   VELKSN_STEP_TIMES=steps_file)
        # VELKSN_BENCH_WRAP: a command the station runs under (strace, perf), for profiles.
        wrap = os.environ.get("VELKSN_BENCH_WRAP", "").split()
        station = subprocess.Popen(wrap + [os.path.join(d, "VelkSN"), "--headless", "--simulate"], cwd=d, env=env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        lines = Lines()
        lines.add("station", station.stdout)
        until(lines, lambda e: any(l.startswith(b"ready ") for _, _, l in e),
              "the station's start (a station that ends at once saw another VelkSN running)")
        sim_proc = simulator(sim, n)
        lines.add("sim", sim_proc.stdout)
        events = until(lines, lambda e: sum(l.startswith(summary) for _, who, l in e if who == "station") == n,
                       "the station's stream")
        station.stdin.write(b"close\n")
        station.stdin.flush()
        cpu = cpu_of(station)
        sim_proc.wait(10)
        plugged = plugged_times(events)
        summaries = [(t, l) for t, who, l in events if who == "station" and l.startswith(summary)]
        cycles = []
        for k, (t, line) in enumerate(summaries, 1):
            if f"SN:SN{k:06d}".encode() not in line:
                sys.exit(f"cycle bench: device {k} was given {line!r}")
            cycles.append(t - plugged[f"scene-{k:04d}".encode()])
        gaps = [b[0] - a[0] for a, b in zip(summaries, summaries[1:])]
        arrivals = [t for t, who, l in events if who == "station" and l == arrived]
        seen = [t - plugged[f"scene-{k:04d}".encode()] for k, t in enumerate(arrivals, 1)]
        read_steps(steps_file)
        return cycles[1:], gaps[1:], cpu / n, seen[1:]


# step name -> its times (s), every device after the first of a round
step_times = {}
step_order = []


def read_steps(path):
    devices = []
    if not os.path.exists(path):  # a station without step times
        return
    with open(path) as f:
        for line in f:
            name, us = line.split()
            if name == "arrival":
                devices.append([])
            elif devices:
                devices[-1].append((name, int(us) / 1e6))
    for steps in devices[1:]:
        for name, t in steps:
            if name not in step_times:
                step_order.append(name)
            step_times.setdefault(name, []).append(t)


def floor_round(n, image):
    with tempfile.TemporaryDirectory() as d:
        sim = os.path.join(d, "sim")
        os.mkdir(sim, 0o700)
        host = subprocess.Popen([linkhost, sim, image, "--read-back"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        sim_proc = simulator(sim, n)
        lines = Lines()
        lines.add("sim", sim_proc.stdout)
        lines.add("host", host.stdout)
        events = []
        deadline = time.monotonic() + timeout
        while sum(l.startswith(b"burned ") for _, who, l in events if who == "host") < n:
            if time.monotonic() > deadline:
                sys.exit(f"cycle bench: the floor did not finish; last lines: {events[-5:]}")
            new = lines.read(0.5)
            for _, who, l in new:
                if who == "host" and l.startswith(b"failed "):
                    sys.exit(f"cycle bench: the link host failed: {l!r}")
                if who == "sim" and l.startswith(b"plugged "):
                    host.stdin.write(l + b"\n")
                    host.stdin.flush()
            events += new
        host.stdin.close()
        cpu = cpu_of(host)
        sim_proc.wait(10)
        plugged = plugged_times(events)
        done = [(t, l.split()[1]) for t, who, l in events if who == "host" and l.startswith(b"burned ")]
        cycles = [t - plugged[name] for t, name in done]
        gaps = [b[0] - a[0] for a, b in zip(done, done[1:])]
        return cycles[1:], gaps[1:], cpu / n, []


def mkfs_round(n, folder):
    image = os.path.join(folder, "peer.img")
    times = []
    for _ in range(n):
        if os.path.exists(image):
            os.remove(image)
        start = time.monotonic()
        subprocess.run(["sh", "-c", f"mkfs.fat -C '{image}' 1024 >/dev/null && mcopy -s -i '{image}' id ::/"],
                       cwd=folder, check=True, env=dict(os.environ, MTOOLSRC="/dev/null", HOME=folder))
        times.append(time.monotonic() - start)
    return times[1:]


def stats(values):
    v = sorted(x * 1000 for x in values)
    n = len(v)
    q = lambda p: v[min(n - 1, int(p * (n - 1) + 0.5))]
    return {"n": n, "median": q(0.5), "q1": q(0.25), "q3": q(0.75), "p90": q(0.9), "min": v[0], "max": v[-1]}


with tempfile.TemporaryDirectory() as work:
    os.makedirs(os.path.join(work, "id"))
    with open(os.path.join(work, "id", "sn.txt"), "w") as f:
        f.write("SN000001")
    with open(os.path.join(work, "id", "mac.txt"), "w") as f:
        f.write("00:11:22:AA:BB:01")
    mkfs_round(2, work)
    image = os.path.join(work, "peer.img")
    shutil.copy2(image, os.path.join(work, "floor.img"))
    # per case: cycles, device-to-device intervals, CPU per device of each
    # round, arrival to the station's arrival line
    results = {key: ([], [], [], []) for key in ("station", "floor", "mkfs")}
    def add(key, measured):
        for into, values in zip(results[key], measured):
            into.extend(values if isinstance(values, list) else [values])
    for _ in range(rounds):
        add("station", station_round(devices))
        add("floor", floor_round(devices, os.path.join(work, "floor.img")))
        add("mkfs", (mkfs_round(devices, work),))

names = {"station": "VelkSN, arrival to summary",
         "floor": "link floor (velk-bench-linkhost), arrival to finish",
         "mkfs": "mkfs.fat -C + mcopy -s, per device (no device)"}
for key, (cycles, gaps, cpu, seen) in results.items():
    s = stats(cycles)
    print(f"{names[key]:52s} n={s['n']:3d}  median {s['median']:6.2f} ms  quartiles {s['q1']:.2f}-{s['q3']:.2f}"
          f"  p90 {s['p90']:.2f}  min {s['min']:.2f}  max {s['max']:.2f}")
    if gaps:
        g = stats(gaps)
        print(f"{'':52s} device to device: median {g['median']:.2f} ms, quartiles {g['q1']:.2f}-{g['q3']:.2f};"
              f" CPU per device {1000 * sum(cpu) / len(cpu):.2f} ms (the process and its children)")
    if seen:
        a = stats(seen)
        print(f"{'':52s} arrival to the station's arrival line: median {a['median']:.2f} ms,"
              f" quartiles {a['q1']:.2f}-{a['q3']:.2f}")
print("station's steps per device (median, quartiles; ms):")
total = 0.0
for name in step_order:
    s = stats(step_times[name])
    total += s["median"]
    print(f"  {name:20s} {s['median']:7.3f}  ({s['q1']:.3f}-{s['q3']:.3f})")
print(f"  {'sum of medians':20s} {total:7.3f}")
st, fl, mk = (stats(results[k][0])["median"] for k in ("station", "floor", "mkfs"))
gs, gf = (stats(results[k][1])["median"] for k in ("station", "floor"))
print(f"per-unit overhead (station - link floor with read-back): arrival to summary {st - fl:.2f} ms;"
      f" device to device {gs - gf:.2f} ms")
print(f"ratio station / link floor: {st / fl:.2f}; station / (link floor + mkfs.fat + mcopy): {st / (fl + mk):.2f}")
PY
echo "load after:  $(uptime)"
