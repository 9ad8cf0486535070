#!/usr/bin/env python3
"""Chaos run of a line: several stations burning from one ID pool.

Each station (line-1, line-2, ...) has its own copy of the program folder,
its own velk-devsim streaming fresh devices (with --fault-every K, every
K-th fails after its first write) and its own PID namespace and host name
(tests/support/own-pid-namespace --host), which is its name in the pool.
All of them run VelkSN --headless --simulate under automatic operation,
list items from the pool, while this script kills each station with
SIGKILL at random moments and starts it again, and stops and starts the
pool's server (VELKSN_PG_CTL) at random. Run it beside a PostgreSQL server
that can be stopped that way: tests/support/with-pg-server.

At the end the server is left running, every station is started once more
(its start puts what an earlier run left reserved in doubt), burns once and
is closed. Then:

  - no value is on two devices of the line (the devices' private areas read
    as tests/soak/soak.py does);
  - every value on a device is in the pool's record as burned or in doubt
    for that station and device, and the pool row of that value says so too;
  - every attempt the record calls burned is on its device, value for value,
    and so is every pool value the pool calls burned;
  - no value on a device is free in the pool again;
  - nothing is left reserved, neither attempts nor pool values;
  - every burn a station showed as done is recorded as burned or in doubt.

Red texts the outages cause (the server unreachable, a statement refused,
the station's name still claimed by a session of a killed run) are counted,
not faults; a value offered again is one. Keeps to --time-limit as
soak.py does. Prints one summary line; exits 0 when every check holds, 1
otherwise, 77 when no PID namespace can be made here.
"""

import argparse
import csv
import io
import os
import queue
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402  (the single station's soak: its simulator and checks)

HERE = os.path.dirname(os.path.abspath(__file__))
OWN_PID_NAMESPACE = os.path.join(HERE, "..", "support", "own-pid-namespace")
SKIP = 77
COMMAND_TIMEOUT = soak.COMMAND_TIMEOUT
# What the station says when the pool cannot take a burn for now: the
# server away or restarting, a statement refused, the name still claimed by
# the session of a killed run. Expected while the script makes them happen.
OUTAGE_TEXTS = ("无法连接 ID 池的服务器", "烧写记录被另一个程序占用", "烧写记录无法写入",
                "烧写记录出错", "另一个工位以相同的工位名连接着 ID 池", "ID 池可用之前不烧写",
                "不烧写任何设备")
# The last runs: each burns once after its start, within this many seconds.
LAST_RUN_SECONDS = 40.0


class Station:
    """One station of the line: its folder, simulator and runs."""

    def __init__(self, line, index):
        self.line = line
        self.name = "line-%d" % index
        self.folder = os.path.join(line.work, self.name)
        self.sim_dir = os.path.join(line.work, self.name + "-sim")
        self.rng = random.Random(line.args.seed * 100 + index)
        self.env = dict(os.environ)
        self.env.update({"VELKSN_SIM_DIR": self.sim_dir, "VELKSN_CODEPAGE": "65001",
                         "VELKSN_TRANSFER_TIMEOUT_MS": "3000"})
        self.burns = self.kills = self.blocked = self.doubt_texts = 0
        self.failed_burns = self.outage_texts = 0
        self.sim = None

    def set_up(self):
        # No station= line: the station is known by its host name.
        soak.set_up_station(self.folder, self.line.args.program_dir, soak.POOL_INI)
        self.sim = soak.Simulator(os.path.join(self.line.args.program_dir, "velk-devsim"),
                                  self.sim_dir, self.line.args.interval_ms,
                                  self.line.args.fault_every)

    def run(self, delay):
        """One run, killed after delay seconds or at close_by (delay None:
        the last run, closed after its first burn). True when it ran."""
        line = self.line
        if not soak.ini_parses(os.path.join(self.folder, "velkids.ini")):
            line.problem("%s: velkids.ini does not parse before a start" % self.name)
        proc = subprocess.Popen(
            [OWN_PID_NAMESPACE, "--host", self.name, "--",
             os.path.join(self.folder, "VelkSN"), "--headless", "--simulate"],
            cwd=self.folder, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        lines = queue.Queue()
        threading.Thread(target=soak.lines_of, args=(proc.stdout, lines), daemon=True).start()
        last = delay is None
        if last:
            kill_at = min(time.monotonic() + LAST_RUN_SECONDS, line.deadline)
        else:
            kill_at = min(time.monotonic() + delay, line.close_by)
        try:
            return self._watch(proc, lines, last, kill_at)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def _send(self, proc, text):
        try:
            proc.stdin.write((text + "\n").encode())
            proc.stdin.flush()
        except OSError:
            pass

    def _watch(self, proc, lines, last, kill_at):
        line = self.line
        ready = closing = False
        burns_before = self.burns
        while True:
            now = time.monotonic()
            if now >= kill_at:
                proc.kill()  # unshare: everything in the namespace goes with it
                proc.wait()
                if last:
                    line.problem("%s: the last run had not %s in time" % (
                        self.name, "burned and closed" if ready else "become ready"))
                else:
                    self.kills += 1
                return True
            if last and ready and not closing and self.burns > burns_before:
                self._send(proc, "close")
                closing = True
            try:
                text = lines.get(timeout=max(0.0, min(0.2, kill_at - now)))
            except queue.Empty:
                continue
            if text is None:
                code = proc.wait()
                if closing:
                    if code != 0:
                        line.problem("%s ended with %d when closed" % (self.name, code))
                    return True
                if not ready:
                    self.blocked += 1
                    time.sleep(0.5)
                    return False
                line.problem("%s ended by itself with %d" % (self.name, code))
                return True
            self._line(proc, text)
            if text.startswith("ready "):
                ready = True

    def _line(self, proc, text):
        line = self.line
        if text.startswith("box "):
            if text.startswith("box warning ok ") and "次烧写待确认" in text:
                self._send(proc, "ok")
            elif "Please plug out all the device" in text:
                self.sim.unplug_all()
                self._send(proc, "retry")
            else:
                line.problem("%s: unexpected message box: %s" % (self.name, text))
                self._send(proc, "ok")
        elif text.startswith("log green replace 烧写完成:"):
            self.burns += 1
        elif text.startswith("log red"):
            if any(t in text for t in soak.DOUBT_TEXTS):
                self.doubt_texts += 1
            elif any(t in text for t in soak.OFFERED_AGAIN_TEXTS):
                line.problem("%s: a value was offered again: %s" % (self.name, text))
            elif "烧写失败" in text:
                self.failed_burns += 1
                self.sim.unplug_all()  # the operator sets the unit aside
            elif any(t in text for t in OUTAGE_TEXTS):
                self.outage_texts += 1
            elif "ID 池中没有可用的数据" in text:
                line.problem("%s: the pool ran out (import more)" % self.name)

    def soak(self):
        """Runs killed at random until the line has its burns or close_by."""
        while line_going(self.line):
            self.run(self.rng.uniform(0.5, self.line.args.kill_within))


def line_going(line):
    return (sum(s.burns for s in line.stations) < line.args.burns
            and time.monotonic() < line.close_by and not line.stop.is_set())


class Line:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.work = tempfile.mkdtemp(prefix="velk-soak-line-")
        self.stations = [Station(self, i + 1) for i in range(args.stations)]
        self.problems = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.outages = 0
        self.started = time.monotonic()
        self.deadline = self.started + args.time_limit
        self.close_by = self.deadline - min(soak.WIND_DOWN + LAST_RUN_SECONDS,
                                            args.time_limit / 3)
        self.elapsed = 0.0
        self.cut_short = False
        self.states = {}
        self.devices_read = self.distinct = self.unreadable = 0
        self.ctl = os.environ.get("VELKSN_PG_CTL", "")

    def problem(self, text):
        with self.lock:
            if len(self.problems) < 50:
                self.problems.append(text)

    def command(self, argv, **kwargs):
        try:
            return subprocess.run(argv, capture_output=True, timeout=COMMAND_TIMEOUT, **kwargs)
        except subprocess.TimeoutExpired:
            self.problem("%s did not end within %d s" % (" ".join(argv), COMMAND_TIMEOUT))
            return None

    def tool(self, args):
        """One of VelkSN's tools, from the first station's folder; its output."""
        first = self.stations[0]
        env = dict(os.environ)
        env["VELKSN_CODEPAGE"] = "65001"
        run = self.command([os.path.join(first.folder, "VelkSN")] + args, cwd=first.folder,
                           env=env)
        if run is None:
            return None
        if run.returncode != 0:
            self.problem("VelkSN %s failed (%d): %s" % (" ".join(args), run.returncode,
                                                       run.stderr.decode("utf-8", "replace")))
            return None
        return run.stdout.decode("utf-8", "replace")

    def server(self, what):
        run = self.command([self.ctl, what])
        if run is None or run.returncode != 0:
            self.problem("the server did not %s" % what)
            return False
        return True

    def chaos(self):
        """Stops the server for a moment now and then until the burns stop."""
        while not self.stop.wait(self.rng.uniform(2.0, self.args.outage_every)):
            if not line_going(self):
                break
            if not self.server("stop"):
                return
            self.outages += 1
            self.stop.wait(self.rng.uniform(0.3, 2.5))
            if not self.server("start"):
                return

    def run(self):
        for s in self.stations:
            s.set_up()
        count = self.args.burns * 3 + 300
        first = self.stations[0].folder
        with open(os.path.join(first, "serials.ids"), "w") as f:
            f.writelines("LN%07d\n" % i for i in range(1, count + 1))
        with open(os.path.join(first, "macs.ids"), "w") as f:
            f.writelines("02CD%08X\n" % i for i in range(1, count + 1))
        for item, name in (("SN", "serials.ids"), ("MAC", "macs.ids")):
            self.tool(["--pool-import", item, os.path.join(first, name)])
        try:
            workers = [threading.Thread(target=s.soak, daemon=True) for s in self.stations]
            chaos = threading.Thread(target=self.chaos, daemon=True)
            for t in workers + [chaos]:
                t.start()
            for t in workers:
                t.join()
            self.stop.set()
            chaos.join()
            # The last runs, one after another, with the server up: each
            # recovers what its station's kills left, burns once and closes.
            for s in self.stations:
                while not s.run(None):
                    if time.monotonic() >= self.deadline:
                        self.problem("%s could not start for its last run" % s.name)
                        break
        finally:
            self.stop.set()
            for s in self.stations:
                if s.sim is not None:
                    s.sim.stop()
            self.elapsed = time.monotonic() - self.started
        for s in self.stations:
            if not soak.ini_parses(os.path.join(s.folder, "velkids.ini")):
                self.problem("%s: velkids.ini does not parse at the end" % s.name)
        burns = sum(s.burns for s in self.stations)
        self.cut_short = burns < self.args.burns
        if burns < self.args.min_burns:
            self.problem("%d burns by the time limit, fewer than the %d needed"
                         % (burns, self.args.min_burns))

    def pool_rows(self):
        """Every pool value that is not free, with its attempt: a list of
        dicts; and the free values as a set of (item, value)."""
        query = ("SELECT p.item, p.value, p.state, a.id AS attempt, a.state AS attempt_state, "
                 "a.station, a.sim_name FROM velk.pool_value p "
                 "LEFT JOIN velk.attempt a ON a.id = p.attempt_id ORDER BY p.item, p.seq")
        run = self.command(["psql", "-X", "-q", "--csv", "-v", "ON_ERROR_STOP=1", "-c", query])
        if run is None or run.returncode != 0:
            self.problem("cannot read the pool's rows: %s"
                         % (run.stderr.decode("utf-8", "replace") if run else "timed out"))
            return [], set()
        taken, free = [], set()
        for row in csv.DictReader(io.StringIO(run.stdout.decode("utf-8"))):
            if row["state"] == "free":
                free.add((row["item"], row["value"]))
            else:
                taken.append(row)
        return taken, free

    def journal(self):
        out = os.path.join(self.work, "journal.csv")
        if self.tool(["--journal-export", out, "--plain"]) is None:
            return {}
        attempts = {}
        with open(out, encoding="utf-8", newline="") as f:
            for row in csv.DictReader(f):
                a = attempts.setdefault(row["attempt"], {
                    "state": row["state"], "device": (row["station"], row["sim_name"]),
                    "values": {}})
                if row["item"]:
                    a["values"][row["item"]] = row["value"]
        return attempts

    def check(self):
        attempts = self.journal()
        devices = {}
        for s in self.stations:
            found, unreadable = soak.read_devices(s.sim_dir, self.work, self.command)
            self.unreadable += unreadable
            for name, values in found.items():
                devices[(s.name, name)] = values
        states = {}
        for a in attempts.values():
            states[a["state"]] = states.get(a["state"], 0) + 1
        if states.get("reserved"):
            self.problem("%d attempts left reserved" % states["reserved"])
        holders = {}
        for a in attempts.values():
            if a["state"] in ("burned", "in-doubt"):
                for item, value in a["values"].items():
                    holders.setdefault((item, value), []).append(a)
        taken, free = self.pool_rows()
        pool = {(r["item"], r["value"]): r for r in taken}
        seen = {}
        for device, values in sorted(devices.items()):
            for item, _, shared in soak.ITEMS:
                value = values.get(item, "")
                if shared or not value:
                    continue
                key = (item, value)
                if key in seen:
                    self.problem("%s %s is on %s and on %s" % (item, value, seen[key], device))
                seen[key] = device
                if not any(h["device"] == device for h in holders.get(key, [])):
                    self.problem("%s %s on %s is not in the record as burned or in doubt for it"
                                 % (item, value, device))
                row = pool.get(key)
                if key in free:
                    self.problem("%s %s on %s is free in the pool again" % (item, value, device))
                elif row is None or row["state"] not in ("burned", "in-doubt") or \
                        (row["station"], row["sim_name"]) != device:
                    self.problem("%s %s on %s: the pool says %s" % (item, value, device, row))
        for number, a in attempts.items():
            if a["state"] != "burned":
                continue
            held = devices.get(a["device"])
            if held is None or any(held.get(i) != v for i, v in a["values"].items()):
                self.problem("attempt %s is burned but %s does not hold %s"
                             % (number, a["device"], a["values"]))
        for row in taken:
            if row["state"] != row["attempt_state"]:
                self.problem("pool value %s %s is %s, its attempt %s %s" % (
                    row["item"], row["value"], row["state"], row["attempt"],
                    row["attempt_state"]))
            elif row["state"] == "burned" and \
                    devices.get((row["station"], row["sim_name"]), {}).get(row["item"]) \
                    != row["value"]:
                self.problem("pool value %s %s is burned but not on %s/%s" % (
                    row["item"], row["value"], row["station"], row["sim_name"]))
            elif row["state"] == "reserved":
                self.problem("pool value %s %s is left reserved" % (row["item"], row["value"]))
        recorded = states.get("burned", 0) + states.get("in-doubt", 0)
        shown = sum(s.burns for s in self.stations)
        if recorded < shown:
            self.problem("only %d burns recorded as burned or in doubt, %d shown"
                         % (recorded, shown))
        self.states = states
        self.devices_read = len(devices)
        self.distinct = len(seen)

    def report(self):
        ok = not self.problems
        burns = sum(s.burns for s in self.stations)
        seen = "%d burns seen" % burns
        if self.cut_short:
            seen = "%d of %d burns seen (cut short by the time limit, %.0f s)" % (
                burns, self.args.burns, self.args.time_limit)
        per_station = ", ".join("%s %d/%d kills/%d outage texts" % (s.name, s.burns, s.kills,
                                                                   s.outage_texts)
                                for s in self.stations)
        print("line soak %s: %d stations, %s (%s), %d server outages, journal %s, "
              "%d devices read (%d values distinct, %d unreadable), %d in-doubt texts, "
              "%d failed burns, %d blocked starts, %.1f s, seed %d"
              % ("passed" if ok else "FAILED", len(self.stations), seen, per_station,
                 self.outages,
                 ", ".join("%s %d" % kv for kv in sorted(self.states.items())) or "empty",
                 self.devices_read, self.distinct, self.unreadable,
                 sum(s.doubt_texts for s in self.stations),
                 sum(s.failed_burns for s in self.stations),
                 sum(s.blocked for s in self.stations), self.elapsed, self.args.seed))
        for p in self.problems:
            print("  " + p)
        return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program-dir", required=True, help="folder holding VelkSN and its components")
    parser.add_argument("--stations", type=int, default=3, help="stations of the line")
    parser.add_argument("--burns", type=int, default=45, help="burns of the whole line to reach")
    parser.add_argument("--min-burns", type=int, default=1,
                        help="burns a soak cut short by the time limit must have reached")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: from the time)")
    parser.add_argument("--kill-within", type=float, default=4.0,
                        help="each run is killed after a random time up to this many seconds")
    parser.add_argument("--outage-every", type=float, default=8.0,
                        help="the server is stopped after a random pause up to this many seconds")
    parser.add_argument("--interval-ms", type=int, default=150, help="pause between devices")
    parser.add_argument("--fault-every", type=int, default=0,
                        help="every K-th device fails after its first write (0: none)")
    parser.add_argument("--time-limit", type=float, default=240,
                        help="seconds the runs may take, the last ones included")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = int(time.time()) % 100000
    if not os.environ.get("VELKSN_PG_CTL"):
        print("line soak: run it beside tests/support/with-pg-server (no VELKSN_PG_CTL)")
        return 2
    if subprocess.run([OWN_PID_NAMESPACE, "--probe"]).returncode != 0:
        print("line soak skipped: no PID namespace can be made here")
        return SKIP
    line = Line(args)
    signal.signal(signal.SIGTERM, soak.stopped)
    try:
        try:
            line.run()
            line.check()
        except (soak.Stopped, KeyboardInterrupt) as e:
            line.problem("the soak was stopped (%s) after %.1f s"
                         % (e or "SIGINT", time.monotonic() - line.started))
        except Exception as e:  # the report still says what was reached
            line.problem("the soak failed: %s: %s" % (type(e).__name__, e))
        ok = line.report()
    finally:
        line.stop.set()
        if args.keep:
            print("work folder: " + line.work)
        else:
            shutil.rmtree(line.work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
