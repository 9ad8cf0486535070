#!/usr/bin/env python3
"""The gang's throughput against the device time of USB 2.0 high-speed.

The real VelkSN --headless with a [slots] section (list file mode, the
journal and verification on) burns a stream of fresh 1 MiB velk-devsim
units in every slot: as soon as a slot's unit leaves at its finish, a fresh
unit is plugged in its place ("plug-fresh"), as an operator keeping a
fixture full would. The simulators give the units a bus's time
(--bus-rate, --latency-us); "buses" velk-devsim processes each serve one bus,
the slots going on them in turn.

Each case counts the units whose pass line came within a measuring window
after a warm-up, and reads the station's CPU time (the process and the
imgweld children it reaped, /proc/PID/stat) and its window thread's (the
main thread, /proc/PID/task/PID/stat) over the same window. The classic
station (no [slots]) burns the same stream of units one at a time: its CPU
time per unit is the gang's peer.

For every unit it also measures, from the simulators' and the station's
lines as they are read:
  - arrival to burning: the simulator's "plugged NAME" to the slot's first
    "burning" line (the window thread routes the arrival to the slot, the
    worker connects and greets, the report comes back through the window);
  - finish to pass: the simulator's "unplugged NAME" (a unit leaves at its
    finish) to the slot's pass line (the record's completion, then the
    report's turn on the window thread).
A slot waits for the window when these grow beyond what the single slot
shows.

  gang_bench.py --program-dir build/bin [--cases one,eight_buses,...]
"""

import argparse
import os
import selectors
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from station_setup import COMPONENTS  # noqa: E402

SUMMARY = "log green replace 烧写完成:"
CLK_TCK = os.sysconf("SC_CLK_TCK")
AREA = 1 << 20

# case -> (slots, buses, station pinned to two cores, classic station)
CASES = {
    "one": (1, 1, False, False),
    "classic": (1, 1, False, True),
    "eight_buses": (8, 8, False, False),
    "eight_one_bus": (8, 1, False, False),
    "twentyfour_two_cores": (24, 8, True, False),
}


class Lines:
    """Lines of several processes' output, each with the time it was read."""

    def __init__(self):
        self.sel = selectors.DefaultSelector()
        self.pending = {}

    def add(self, name, stream):
        os.set_blocking(stream.fileno(), False)
        self.sel.register(stream, selectors.EVENT_READ, name)
        self.pending[name] = b""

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
            out += [(now, key.data, l.decode("utf-8", "replace")) for l in lines]
        return out


def cpu_seconds(pid, thread=None):
    """User + system time of a process and its reaped children, or of one
    of its threads."""
    path = f"/proc/{pid}/stat" if thread is None else f"/proc/{pid}/task/{thread}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is the state (field 3): utime is field 14, cstime field 17.
    ticks = int(fields[11]) + int(fields[12])
    if thread is None:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / CLK_TCK


def write_setup(folder, names, classic, entries):
    with open(os.path.join(folder, "serials.ids"), "w") as f:
        f.write("".join(f"SN{k:07d}\n" for k in range(1, entries + 1)))
    with open(os.path.join(folder, "macs.ids"), "w") as f:
        f.write("".join(f"02AB{k:08X}\n" for k in range(1, entries + 1)))
    ini = ("[option]\nmode=0\nRW=0\nautoop=1\nBurnFlag=1\npath=\\id\\\n[filelist]\n"
           "sn=SN,sn.txt,char,serials.ids,0\nmac=MAC,mac.txt,mac,macs.ids,0\n")
    if not classic:
        ini += "[slots]\n" + "".join(f"{n}=sim:{n}\n" for n in names)
    with open(os.path.join(folder, "velkids.ini"), "w") as f:
        f.write(ini)


def quantile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(p * (len(v) - 1) + 0.5))] if v else float("nan")


def run_case(args, case):
    slots, buses, pinned, classic = CASES[case]
    names = [f"g{i:02d}" for i in range(1, slots + 1)]
    with tempfile.TemporaryDirectory(prefix="velk-gang-bench-",
                                     ignore_cleanup_errors=True) as d:
        for name in COMPONENTS:
            shutil.copy2(os.path.join(args.program_dir, name), d)
        write_setup(d, names, classic, args.entries)
        sim_dir = os.path.join(d, "sim")
        os.mkdir(sim_dir, 0o700)
        env = dict(os.environ, VELKSN_SIM_DIR=sim_dir, VELKSN_CODEPAGE="65001",
                   VELKSN_SIMULATION="1")
        if args.step_times:
            env["VELKSN_STEP_TIMES"] = os.path.abspath(f"{args.step_times}.{case}")
        command = [os.path.join(d, "VelkSN"), "--headless", "--simulate"]
        if pinned:
            command = ["taskset", "-c", args.station_cpus] + command
        errors = open(f"{args.station_errors}.{case}", "w") if args.station_errors else None
        station = subprocess.Popen(command, cwd=d, env=env, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=errors or subprocess.DEVNULL)
        lines = Lines()
        lines.add("station", station.stdout)
        deadline = time.monotonic() + 30
        while True:
            if time.monotonic() > deadline:
                sys.exit(f"gang bench {case}: the station did not start")
            if any(l.startswith("ready ") for _, _, l in lines.read(0.5)):
                break
        sims = []
        sim_cmd = [os.path.join(args.program_dir, "velk-devsim"), "--dir", sim_dir, "--control",
                   "--size", str(AREA), "--bus-rate", str(args.bus_rate),
                   "--latency-us", str(args.latency_us)]
        sim_of = {n: i % buses for i, n in enumerate(names)}
        # Each simulator plugs its first units at its start (named on its
        # command line); a fresh one replaces each unit that leaves.
        # They start one after another: a simulator starting clears the
        # folder's entries nobody accepts on, and would take one that
        # another is just making.
        early = []
        for b in range(buses):
            own = [n for n in names if sim_of[n] == b]
            sims.append(subprocess.Popen(sim_cmd + own, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=errors or subprocess.DEVNULL))
            lines.add(b, sims[-1].stdout)
            waiting = set(own)
            deadline = time.monotonic() + 10
            while waiting and time.monotonic() < deadline:
                for event in lines.read(0.05):
                    early.append(event)
                    if event[1] == b and event[2].startswith("plugged "):
                        waiting.discard(event[2].split()[1])

        def plug(name):
            s = sims[sim_of[name]]
            try:
                s.stdin.write(f"plug-fresh {name}\n".encode())
                s.stdin.flush()
            except OSError:
                sys.exit(f"gang bench {case}: the simulator of {name} ended with {s.wait()}")

        start = time.monotonic()
        window_start = start + args.warm_up
        window_end = window_start + args.measure
        cpu0 = cpu1 = thread0 = thread1 = None
        passes = []           # times of pass lines
        plugged = {}          # name -> time of its last "plugged"
        unplugged = {}        # name -> time of its last "unplugged"
        waiting_burn = set()  # names plugged whose burning line has not come
        arrival_wait, finish_to_line = [], []
        failures = []
        replugging = True
        in_progress = set(names)
        hard_end = window_end + 30
        last_line = {}
        due = []  # (time, name): units to plug
        while in_progress:
            now = time.monotonic()
            if now > hard_end:
                sys.exit(f"gang bench {case}: units did not end; in progress {sorted(in_progress)};"
                         f" their last lines {[last_line.get(n) for n in sorted(in_progress)]};"
                         f" failures {failures[:5]}")
            if cpu0 is None and now >= window_start:
                cpu0, thread0 = cpu_seconds(station.pid), cpu_seconds(station.pid, station.pid)
                counted_from = now
            if cpu1 is None and now >= window_end:
                cpu1, thread1 = cpu_seconds(station.pid), cpu_seconds(station.pid, station.pid)
                counted_to = now
                replugging = False
            now = time.monotonic()
            for at, name in [d for d in due if d[0] <= now]:
                due.remove((at, name))
                plug(name)
            wait = min([d[0] for d in due], default=now + 0.05) - now
            events, early = early + lines.read(max(0.0, min(0.05, wait))), []
            for t, who, line in events:
                if who == "station":
                    ended = None
                    if classic and line.startswith(SUMMARY):
                        ended, ok = names[0], True
                    elif classic and line.startswith("log red"):
                        failures.append(line)
                    elif line.startswith("slot "):
                        parts = line.split(" ", 3)
                        name, state = parts[1], parts[2]
                        last_line[name] = line
                        if state == "burning" and name in waiting_burn:
                            waiting_burn.discard(name)
                            arrival_wait.append(t - plugged[name])
                        elif state in ("pass", "fail", "in-doubt"):
                            ended, ok = name, state == "pass"
                            if not ok:
                                # The unit stays in its place: taken off,
                                # and the stream goes on.
                                failures.append(line)
                                sims[sim_of[name]].stdin.write(f"unplug {name}\n".encode())
                                sims[sim_of[name]].stdin.flush()
                    if ended is not None:
                        if ok and window_start <= t < window_end:
                            passes.append(t)
                        if ok and ended in unplugged:
                            finish_to_line.append(t - unplugged[ended])
                        if not replugging:
                            in_progress.discard(ended)
                elif line.startswith("plugged "):
                    name = line.split()[1]
                    last_line[name] = line
                    plugged[name] = t
                    waiting_burn.add(name)
                elif line.startswith("unplugged "):
                    name = line.split()[1]
                    unplugged[name] = t
                    if replugging:
                        due.append((t + args.replug_ms / 1000, name))
                elif line.startswith("error "):
                    failures.append(line)
        station.stdin.write(b"close\n")
        station.stdin.flush()
        try:
            station.wait(30)
        except subprocess.TimeoutExpired:
            station.kill()
            station.wait()
        for s in sims:
            s.stdin.write(b"quit\n")
            s.stdin.flush()
            s.wait(10)
        steps = {}
        if args.step_times and os.path.exists(env["VELKSN_STEP_TIMES"]):
            with open(env["VELKSN_STEP_TIMES"]) as f:
                for line in f:
                    name, us = line.split()
                    steps.setdefault(name, []).append(int(us) / 1000)
            os.remove(env["VELKSN_STEP_TIMES"])
        seconds = counted_to - counted_from
        units = len(passes)
        return {
            "units": units,
            "rate": units / seconds,
            "cpu_per_unit": (cpu1 - cpu0) / units if units else float("nan"),
            "window_share": (thread1 - thread0) / seconds,
            "arrival_wait": arrival_wait,
            "finish_to_line": finish_to_line,
            "failures": failures,
            "steps": steps,
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--cases", default=",".join(CASES))
    parser.add_argument("--reps", type=int, default=5, help="repetitions of each case, in turns")
    parser.add_argument("--warm-up", type=float, default=1.0, help="seconds before counting")
    parser.add_argument("--measure", type=float, default=4.0, help="seconds counted")
    parser.add_argument("--bus-rate", type=int, default=40000000, help="bytes a second per bus")
    parser.add_argument("--latency-us", type=int, default=250, help="per command")
    parser.add_argument("--station-cpus", default="0,1", help="the two cores of the 24-slot case")
    parser.add_argument("--replug-ms", type=float, default=20,
                        help="a unit's place stays empty this long before the next one is plugged")
    parser.add_argument("--entries", type=int, default=20000, help="values in each list")
    parser.add_argument("--station-errors", help="FILE prefix: the station's error output per case")
    parser.add_argument("--step-times", help="FILE prefix: the station's step marks per case,"
                        " summed up at the end")
    args = parser.parse_args()
    cases = args.cases.split(",")
    results = {c: [] for c in cases}
    for rep in range(args.reps):
        for case in cases:
            results[case].append(run_case(args, case))
            r = results[case][-1]
            print(f"  rep {rep + 1} {case:22s} {r['units']:5d} units {r['rate']:7.2f}/s"
                  f"  CPU {1000 * r['cpu_per_unit']:6.2f} ms/unit  window thread"
                  f" {100 * r['window_share']:5.1f} %  failures {len(r['failures'])}",
                  flush=True)
            for f in r["failures"][:3]:
                print("    " + f)

    def summary(values):
        return (f"median {statistics.median(values):.2f}, min {min(values):.2f},"
                f" max {max(values):.2f}")

    print(f"device time: {args.bus_rate} bytes/s per bus, {args.latency_us} us per command,"
          f" {AREA} bytes written and read back per unit")
    for case in cases:
        rs = results[case]
        print(f"{case}: units/s {summary([r['rate'] for r in rs])};"
              f" CPU ms/unit {summary([1000 * r['cpu_per_unit'] for r in rs])};"
              f" window thread % {summary([100 * r['window_share'] for r in rs])}")
        waits = [w * 1000 for r in rs for w in r["arrival_wait"]]
        ends = [w * 1000 for r in rs for w in r["finish_to_line"]]
        if waits:
            print(f"  arrival to burning ms: median {quantile(waits, 0.5):.2f},"
                  f" p95 {quantile(waits, 0.95):.2f}, max {max(waits):.2f}")
        if ends:
            print(f"  finish to pass line ms: median {quantile(ends, 0.5):.2f},"
                  f" p95 {quantile(ends, 0.95):.2f}, max {max(ends):.2f}")
    if args.step_times:
        print("station's steps per unit (ms, median and quartiles over every unit of every repetition):")
        for case in cases:
            merged = {}
            for r in results[case]:
                for name, values in r["steps"].items():
                    merged.setdefault(name, []).extend(values)
            print(f"  {case}: " + ", ".join(
                f"{name} {quantile(v, 0.5):.2f} ({quantile(v, 0.25):.2f}-{quantile(v, 0.75):.2f})"
                for name, v in merged.items()))
    med = {c: statistics.median(r["rate"] for r in results[c]) for c in cases}
    cpu = {c: statistics.median(r["cpu_per_unit"] for r in results[c]) for c in cases}
    if "one" in med and "eight_buses" in med:
        print(f"eight slots on eight buses / one slot: {med['eight_buses'] / med['one']:.2f}"
              f" (target at least 7)")
    if "eight_one_bus" in med:
        per_unit = 2 * AREA  # written and read back
        print(f"eight slots on one bus: {100 * med['eight_one_bus'] * per_unit / args.bus_rate:.1f} %"
              f" of the bus's bytes (target at least 90)")
    if "classic" in cpu:
        for c in ("eight_buses", "eight_one_bus", "twentyfour_two_cores"):
            if c in cpu:
                print(f"CPU per unit {c} / classic: {cpu[c] / cpu['classic']:.2f} (target at most 1.2)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
