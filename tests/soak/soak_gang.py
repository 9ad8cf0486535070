#!/usr/bin/env python3
"""Chaos run of a gang station: several slots burning at once.

VelkSN --headless --simulate runs with a [slots] section of --slots slots
(S-g1 ... accepting the simulated devices g1 ...), automatic operation and
list items. Units arrive in the slots and leave them at random (a unit may
be pulled in the middle of its burn); a quarter of them (--fault-every 4)
come from a simulator whose devices fail after their first write. This
script kills the station with SIGKILL at random moments and starts it
again. Every unit is a fresh device: before a slot's next unit is plugged,
the area the last one left is kept aside, so that every unit's values can
be read at the end as tests/soak/soak.py reads a device's.

--record pool: list items from the shared ID pool, a pool session per
slot, beside a PostgreSQL server this script stops and starts at random
(VELKSN_PG_CTL: run it beside tests/support/with-pg-server). --record
journal: list files and the local journal; with --edit-lists the serial
list is edited while the slots burn (a line put in anywhere, a line taken
out, a line moved to the top, written in place as an editor does).

At the end the server is left running, the station is started once more
(its start puts what a killed run left reserved in doubt), burns a unit
and is closed. Then:

  - no value is on two units;
  - every value on a unit is in the record as burned or in doubt, for that
    unit's slot and simulated device;
  - every attempt the record calls burned is on a unit of its slot, value
    for value, and every attempt of a gang keeps its slot;
  - nothing is left reserved: no attempt, and with the pool no pool value;
    no value on a unit is free in the pool again, and each pool value's
    state is its attempt's;
  - every pass a slot showed is recorded as burned or in doubt.

Values a kill left between a burn's end and the saving of the sources are
offered again at the next start and passed over as held: counted, not a
fault (a value that reached two units is one, found on the units).

Red texts the outages cause are counted, not faults. Keeps to
--time-limit as soak.py does. Prints one summary line; exits 0 when every
check holds, 1 otherwise.
"""

import argparse
import csv
import gzip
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
import soak  # noqa: E402  (the single station's soak: its device reading and texts)

COMMAND_TIMEOUT = soak.COMMAND_TIMEOUT
# Faults after the first write, one simulator each; the faulty units take
# them in turn.
GANG_FAULTS = ["stall:write:data:3", "vanish:write:data:2", "finish-reply"]
# The last run: ready, one burn, closed, within this many seconds.
LAST_RUN_SECONDS = 40.0

# The gang's station name, in the pool and in the journal.
GANG_STATION = "gang-soak"


class Sim:
    """velk-devsim under --control: the devices it has plugged, and each
    one's departures."""

    def __init__(self, program, folder, faults):
        args = [program, "--dir", folder, "--control"]
        for f in faults:
            args += ["--fault", f]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.plugged = set()
        self.plugs = {}  # name: how many times it was plugged
        self.left = queue.Queue()  # names, as each leaves
        self.error = ""  # the last command it refused
        threading.Thread(target=self._watch, daemon=True).start()

    def _watch(self):
        for raw in self.proc.stdout:
            text = raw.decode("utf-8", "replace").strip()
            words = text.split()
            if words and words[0] == "error":
                self.error = text
            if len(words) != 2:
                continue
            with self.lock:
                if words[0] == "plugged":
                    self.plugged.add(words[1])
                    self.plugs[words[1]] = self.plugs.get(words[1], 0) + 1
                elif words[0] == "unplugged" and words[1] in self.plugged:
                    self.plugged.discard(words[1])
                    self.left.put(words[1])

    def command(self, text):
        try:
            self.proc.stdin.write((text + "\n").encode())
            self.proc.stdin.flush()
        except OSError:
            pass

    def has(self, name):
        with self.lock:
            return name in self.plugged

    def plugs_of(self, name):
        with self.lock:
            return self.plugs.get(name, 0)

    def stop(self):
        self.command("quit")
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Slots:
    """The units in the slots: which simulator plugged each, when each is
    to be pulled, and every unit's area kept aside when it has left."""

    def __init__(self, gang):
        self.gang = gang
        self.names = ["g%d" % (i + 1) for i in range(gang.args.slots)]
        self.unit = {}  # name: (simulator, pull time) while plugged
        self.kept = 0
        self.faulty_units = 0
        self.fault_turn = 0
        self.refused = 0
        self.lock = threading.Lock()

    def tick(self, now):
        for name in self.names:
            with self.lock:
                current = self.unit.get(name)
            if current is None:
                if self.gang.rng.random() < self.gang.args.arrive:
                    self.plug(name, now)
                continue
            sim, pull, before, plugged_at = current
            if sim.plugs_of(name) == before:
                if now - plugged_at > 5.0:
                    # Refused (another simulator still serves the name):
                    # no unit came.
                    with self.lock:
                        self.unit.pop(name, None)
                    self.refused += 1
            elif not sim.has(name):
                self.gone(name)
            elif now >= pull:
                sim.command("unplug " + name)

    def plug(self, name, now):
        gang = self.gang
        faulty = gang.args.fault_every and gang.rng.randrange(gang.args.fault_every) == 0
        sim = gang.sound
        if faulty:
            sim = gang.faulty[self.fault_turn % len(gang.faulty)]
            self.fault_turn += 1
            self.faulty_units += 1
        # Left in the slot a while: long enough to burn, sometimes not.
        pull = now + gang.rng.uniform(0.2, gang.args.stay)
        with self.lock:
            self.unit[name] = (sim, pull, sim.plugs_of(name), now)
        sim.command("plug-fresh " + name)
        gang.transcript.write("%.2f (plug-fresh %s)\n" % (now - gang.started, name))

    def gone(self, name):
        """The unit in name's slot has left: its area is kept aside."""
        with self.lock:
            current = self.unit.pop(name, None)
        if current is None or current[0].plugs_of(name) == current[2]:
            return  # no unit came: the area is the last one's, kept already
        area = os.path.join(self.gang.sim_dir, name + ".area")
        if os.path.exists(area):
            # Compressed: a unit's area is mostly zeros, and thousands of
            # units are kept.
            self.kept += 1
            with open(area, "rb") as f:
                data = f.read()
            with open(os.path.join(self.gang.units, "u%05d-%s.area.gz" % (self.kept, name)),
                      "wb") as f:
                f.write(gzip.compress(data, compresslevel=1))

    def pull_all(self):
        with self.lock:
            plugged = list(self.unit.items())
        for name, current in plugged:
            current[0].command("unplug " + name)
        deadline = time.monotonic() + 5
        for name, current in plugged:
            while current[0].has(name) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.gone(name)


class PoolRecord:
    """--record pool: the station's pool option, the values imported once,
    the server stopped and started at random, and the pool's own rows."""

    def __init__(self, gang):
        self.gang = gang
        self.ctl = os.environ.get("VELKSN_PG_CTL", "")
        self.outages = 0

    def options(self):
        return soak.station_ini(0, ["sn=SN,sn.txt,char", "mac=MAC,mac.txt,mac"],
                                pool="dbname=postgres", station=GANG_STATION)

    def set_up(self, count):
        gang = self.gang
        with open(os.path.join(gang.station, "pool-serials.ids"), "w") as f:
            f.writelines("GP%07d\n" % i for i in range(1, count + 1))
        with open(os.path.join(gang.station, "pool-macs.ids"), "w") as f:
            f.writelines("02EF%08X\n" % i for i in range(1, count + 1))
        for item, name in (("SN", "pool-serials.ids"), ("MAC", "pool-macs.ids")):
            gang.tool(["--pool-import", item, name])

    def server(self, what):
        run = self.gang.command([self.ctl, what])
        if run is None or run.returncode != 0:
            self.gang.problem("the server did not %s" % what)
            return False
        return True

    def chaos(self, stop):
        """Stops the server for a moment now and then until stop is set."""
        rng = random.Random(self.gang.args.seed + 1)
        while not stop.wait(rng.uniform(2.0, self.gang.args.outage_every)):
            if not self.server("stop"):
                return
            self.outages += 1
            stop.wait(rng.uniform(0.3, 2.0))
            if not self.server("start"):
                return

    def rows(self):
        """Every pool value that is not free with its attempt's state, and
        the free values as a set of (item, value)."""
        query = ("SELECT p.item, p.value, p.state, a.state AS attempt_state FROM velk.pool_value p "
                 "LEFT JOIN velk.attempt a ON a.id = p.attempt_id ORDER BY p.item, p.seq")
        run = self.gang.command(["psql", "-X", "-q", "--csv", "-v", "ON_ERROR_STOP=1", "-c",
                                 query])
        if run is None or run.returncode != 0:
            self.gang.problem("cannot read the pool's rows")
            return [], set()
        taken, free = [], set()
        for row in csv.DictReader(io.StringIO(run.stdout.decode("utf-8"))):
            (free.add((row["item"], row["value"])) if row["state"] == "free"
             else taken.append(row))
        return taken, free

    def check(self, unit_values):
        taken, free = self.rows()
        for key in unit_values:
            if key in free:
                self.gang.problem("%s %s on a unit is free in the pool again" % key)
        for row in taken:
            if row["state"] == "reserved":
                self.gang.problem("pool value %s %s is left reserved" % (row["item"], row["value"]))
            elif row["state"] != row["attempt_state"] and row["state"] != "set-aside":
                self.gang.problem("pool value %s %s is %s, its attempt %s" % (
                    row["item"], row["value"], row["state"], row["attempt_state"]))


class JournalRecord:
    """--record journal: list files beside the station and its journal."""

    def __init__(self, gang):
        self.gang = gang
        self.outages = 0

    def options(self):
        return soak.station_ini(0, ["sn=SN,sn.txt,char,serials.ids,0",
                                    "mac=MAC,mac.txt,mac,macs.ids,0"], station=GANG_STATION)

    def set_up(self, count):
        with open(os.path.join(self.gang.station, "serials.ids"), "w") as f:
            f.writelines("GJ%07d\n" % i for i in range(1, count + 1))
        with open(os.path.join(self.gang.station, "macs.ids"), "w") as f:
            f.writelines("02EE%08X\n" % i for i in range(1, count + 1))

    def chaos(self, stop):
        """With --edit-lists: edits the serial list now and then, as an
        operator's editor does, while the slots burn."""
        if not self.gang.args.edit_lists:
            stop.wait()
            return
        rng = random.Random(self.gang.args.seed + 2)
        while not stop.wait(rng.uniform(0.2, 1.0)):
            self.edit_list(rng)

    def edit_list(self, rng):
        """A line put in anywhere, a line taken out, or a line moved to the
        top, the file written in place."""
        path = os.path.join(self.gang.station, "serials.ids")
        with open(path) as f:
            lines = f.read().split()
        if not lines:
            return
        what = rng.randrange(3)
        at = rng.randrange(len(lines))
        if what == 0:
            lines.insert(at, "GE%07d" % (self.outages + 1))
        elif what == 1:
            del lines[at]
        else:
            lines.insert(0, lines.pop(at))
        with open(path, "w") as f:
            f.writelines(line + "\n" for line in lines)
        self.outages += 1  # said as the run's edits

    def check(self, unit_values):
        pass


class Gang:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.work = tempfile.mkdtemp(prefix="velk-soak-gang-")
        self.station = os.path.join(self.work, "station")
        self.sim_dir = os.path.join(self.work, "sim")
        self.units = os.path.join(self.work, "units")
        self.env = dict(os.environ)
        self.env.update({"VELKSN_SIM_DIR": self.sim_dir, "VELKSN_CODEPAGE": "65001",
                         "VELKSN_TRANSFER_TIMEOUT_MS": "3000"})
        self.record = PoolRecord(self) if args.record == "pool" else JournalRecord(self)
        self.slots = Slots(self)
        self.passes = self.fails = self.doubts = self.kills = self.blocked = 0
        self.outage_texts = 0
        self.passed_over = 0
        self.problems = []
        self.lock = threading.Lock()
        self.started = time.monotonic()
        self.deadline = self.started + args.time_limit
        self.close_by = self.deadline - min(soak.WIND_DOWN + LAST_RUN_SECONDS, args.time_limit / 3)
        self.states = {}
        self.units_read = self.distinct = self.unreadable = 0
        self.elapsed = 0.0
        self.sound = self.faulty = None
        # What the station printed, kept with --keep.
        self.transcript = open(os.path.join(self.work, "station.log"), "w", encoding="utf-8")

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
        run = self.command([os.path.join(self.station, "VelkSN")] + args, cwd=self.station,
                           env=self.env)
        if run is None:
            return None
        if run.returncode != 0:
            self.problem("VelkSN %s failed (%d): %s" % (" ".join(args), run.returncode,
                                                       run.stderr.decode("utf-8", "replace")))
            return None
        return run.stdout.decode("utf-8", "replace")

    def set_up(self):
        os.makedirs(self.units)
        ini = self.record.options() + "[slots]\n" + "".join(
            "S-%s=sim:%s\n" % (n, n) for n in self.slots.names)
        soak.set_up_station(self.station, self.args.program_dir, ini)
        self.record.set_up(self.args.burns * 3 + 200)
        program = os.path.join(self.args.program_dir, "velk-devsim")
        # Each simulator plugs velk0 at its start, in no slot: one at a
        # time, each takes it out before the next starts.
        sims = []
        for faults in [[]] + [[f] for f in GANG_FAULTS]:
            sim = Sim(program, self.sim_dir, faults)
            deadline = time.monotonic() + 5
            while not sim.has("velk0") and time.monotonic() < deadline:
                time.sleep(0.01)
            sim.command("unplug velk0")
            while sim.has("velk0") and time.monotonic() < deadline:
                time.sleep(0.01)
            sims.append(sim)
        self.sound, self.faulty = sims[0], sims[1:]

    def going(self):
        return self.passes < self.args.burns and time.monotonic() < self.close_by

    def run_station(self, last):
        """One run: killed at a random moment, or (last) closed once it has
        burned a unit. True when it became ready."""
        proc = subprocess.Popen([os.path.join(self.station, "VelkSN"), "--headless", "--simulate"],
                                cwd=self.station, env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        lines = queue.Queue()
        threading.Thread(target=soak.lines_of, args=(proc.stdout, lines), daemon=True).start()
        now = time.monotonic()
        stop_at = min(now + (LAST_RUN_SECONDS if last else
                             self.rng.uniform(0.5, self.args.kill_within)),
                      self.deadline if last else self.close_by)
        ready = closing = False
        passes_before = self.passes
        try:
            while True:
                now = time.monotonic()
                if not last and not self.going():
                    stop_at = now  # enough passes: killed as any run
                if now >= stop_at:
                    proc.kill()
                    proc.wait()
                    if last:
                        self.problem("the last run had not burned and closed in time")
                    else:
                        self.kills += 1
                    return ready
                if ready and not closing:
                    if last and self.passes > passes_before:
                        self.send(proc, "close")
                        closing = True
                    elif not last or self.passes == passes_before:
                        self.slots.tick(now)
                try:
                    text = lines.get(timeout=0.05)
                except queue.Empty:
                    continue
                if text is None:
                    code = proc.wait()
                    if closing and code != 0:
                        self.problem("the station ended with %d when closed" % code)
                    elif not closing:
                        self.problem("the station ended by itself with %d" % code)
                    return ready
                if text.startswith("ready "):
                    ready = True
                self.transcript.write("%.2f %s\n" % (time.monotonic() - self.started, text))
                self.line(proc, text)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    def send(self, proc, text):
        try:
            proc.stdin.write((text + "\n").encode())
            proc.stdin.flush()
        except OSError:
            pass

    def line(self, proc, text):
        if text.startswith("box "):
            if text.startswith("box warning ok ") and "次烧写待确认" in text:
                self.send(proc, "ok")
            elif "Please plug out all the device" in text:
                self.slots.pull_all()
                self.send(proc, "retry")
            else:
                self.problem("unexpected message box: %s" % text)
                self.send(proc, "ok")
        elif text.startswith("slot "):
            words = text.split(" ", 3)
            if len(words) < 3:
                return
            state = words[2]
            if state == "pass":
                self.passes += 1
            elif state in ("fail", "in-doubt"):
                if state == "fail":
                    self.fails += 1
                else:
                    self.doubts += 1
                rest = words[3] if len(words) > 3 else ""
                if any(t in rest for t in soak.OFFERED_AGAIN_TEXTS):
                    self.problem("a value was offered again: %s" % text)
                # The operator takes a failed unit out.
                name = words[1][len("S-"):]
                with self.slots.lock:
                    current = self.slots.unit.get(name)
                if current is not None and current[0].has(name):
                    current[0].command("unplug " + name)
        elif text.startswith("log red") and soak.OFFERED_AGAIN_TEXTS[0] in text:
            # The allocator saves the sources once a slot's burn has ended:
            # a kill in between offers those values again at the next start,
            # and the held-value skip passes over them (the record holds
            # them).
            self.passed_over += 1
        elif text.startswith("log red") and any(t in text for t in soak.OFFERED_AGAIN_TEXTS):
            self.problem("a value was offered again: %s" % text)

    def run(self):
        self.set_up()
        stop = threading.Event()
        chaos = threading.Thread(target=self.record.chaos, args=(stop,), daemon=True)
        chaos.start()
        try:
            while self.going():
                if not self.run_station(False):
                    self.blocked += 1
                    time.sleep(0.3)
            stop.set()
            chaos.join()
            for _ in range(3):
                if self.run_station(True):
                    break
            self.slots.pull_all()
        finally:
            stop.set()
            for sim in [self.sound] + (self.faulty or []):
                if sim is not None:
                    sim.stop()
            self.elapsed = time.monotonic() - self.started
        if self.passes < self.args.min_burns:
            self.problem("%d passes by the time limit, fewer than the %d needed"
                         % (self.passes, self.args.min_burns))

    def journal(self):
        out = os.path.join(self.work, "journal.csv")
        if self.tool(["--journal-export", out, "--plain"]) is None:
            return {}
        attempts = {}
        with open(out, encoding="utf-8", newline="") as f:
            for row in csv.DictReader(f):
                a = attempts.setdefault(row["attempt"], {
                    "state": row["state"], "slot": row["slot"], "sim": row["sim_name"],
                    "values": {}})
                if row["item"]:
                    a["values"][row["item"]] = row["value"]
        return attempts

    def read_units(self):
        """Every unit's values, read as soak.read_devices reads a device,
        one kept area at a time."""
        units, unreadable = {}, 0
        scratch = os.path.join(self.work, "unit")
        for entry in sorted(os.listdir(self.units)):
            shutil.rmtree(scratch, ignore_errors=True)
            os.makedirs(scratch)
            with open(os.path.join(self.units, entry), "rb") as f:
                data = gzip.decompress(f.read())
            name = entry[:-len(".area.gz")]
            with open(os.path.join(scratch, name + ".area"), "wb") as f:
                f.write(data)
            found, bad = soak.read_devices(scratch, self.work, self.command)
            units.update(found)
            unreadable += bad
        return units, unreadable

    def check(self):
        attempts = self.journal()
        units, self.unreadable = self.read_units()
        for a in attempts.values():
            self.states[a["state"]] = self.states.get(a["state"], 0) + 1
            if a["slot"] != "S-" + a["sim"]:
                self.problem("attempt of %s kept slot %r" % (a["sim"], a["slot"]))
        if self.states.get("reserved"):
            self.problem("%d attempts left reserved" % self.states["reserved"])
        holders = {}
        for a in attempts.values():
            if a["state"] in ("burned", "in-doubt"):
                for item, value in a["values"].items():
                    holders.setdefault((item, value), []).append(a)
        seen = {}
        for unit, values in sorted(units.items()):
            slot = "S-" + unit.split("-", 1)[1]
            for item, _, shared in soak.ITEMS:
                value = values.get(item, "")
                if shared or not value:
                    continue
                key = (item, value)
                if key in seen:
                    self.problem("%s %s is on %s and on %s" % (item, value, seen[key], unit))
                seen[key] = unit
                if not any(h["slot"] == slot for h in holders.get(key, [])):
                    self.problem("%s %s on %s is not in the record as burned or in doubt in %s"
                                 % (item, value, unit, slot))
        by_slot = {}
        for unit, values in units.items():
            by_slot.setdefault("S-" + unit.split("-", 1)[1], []).append(values)
        for number, a in attempts.items():
            if a["state"] == "burned" and not any(
                    all(v.get(i) == x for i, x in a["values"].items())
                    for v in by_slot.get(a["slot"], [])):
                self.problem("attempt %s is burned but no unit of %s holds %s"
                             % (number, a["slot"], a["values"]))
        self.record.check(set(seen))
        recorded = self.states.get("burned", 0) + self.states.get("in-doubt", 0)
        if recorded < self.passes:
            self.problem("only %d burns recorded as burned or in doubt, %d passes shown"
                         % (recorded, self.passes))
        self.units_read = len(units)
        self.distinct = len(seen)

    def report(self):
        ok = not self.problems
        print("gang soak %s: %s record, %d slots, %d passes, %d fails, %d in doubt, %d units "
              "(%d faulty, %d plugs refused) read %d (%d values distinct, %d unreadable), %d kills, "
              "%d server outages or list edits, %d held values passed over, %d blocked starts, record %s, %.1f s, "
              "seed %d"
              % ("passed" if ok else "FAILED", self.args.record, self.args.slots, self.passes,
                 self.fails, self.doubts, self.slots.kept, self.slots.faulty_units,
                 self.slots.refused, self.units_read, self.distinct, self.unreadable, self.kills,
                 self.record.outages, self.passed_over, self.blocked,
                 ", ".join("%s %d" % kv for kv in sorted(self.states.items())) or "empty",
                 self.elapsed, self.args.seed))
        for p in self.problems:
            print("  " + p)
        return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program-dir", required=True, help="folder holding VelkSN and its components")
    parser.add_argument("--record", choices=("journal", "pool"), default="journal",
                        help="the local journal and list files, or the shared ID pool")
    parser.add_argument("--slots", type=int, default=8, help="slots of the gang")
    parser.add_argument("--burns", type=int, default=60, help="passes to reach")
    parser.add_argument("--min-burns", type=int, default=1,
                        help="passes a soak cut short by the time limit must have reached")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: from the time)")
    parser.add_argument("--kill-within", type=float, default=6.0,
                        help="each run is killed after a random time up to this many seconds")
    parser.add_argument("--outage-every", type=float, default=8.0,
                        help="with the pool, the server is stopped after a random pause up to "
                             "this many seconds")
    parser.add_argument("--arrive", type=float, default=0.1,
                        help="chance a tick (50 ms) that a unit arrives in an empty slot")
    parser.add_argument("--stay", type=float, default=3.0,
                        help="a unit is pulled after a random time up to this many seconds")
    parser.add_argument("--edit-lists", action="store_true",
                        help="--record journal: edit the serial list file while the slots burn")
    parser.add_argument("--fault-every", type=int, default=4,
                        help="one unit in K fails after its first write (0: none)")
    parser.add_argument("--time-limit", type=float, default=180,
                        help="seconds the runs may take, the last one included")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    if args.seed is None:
        args.seed = int(time.time()) % 100000
    if args.record == "pool" and not os.environ.get("VELKSN_PG_CTL"):
        print("gang soak: --record pool runs beside tests/support/with-pg-server")
        return 2
    gang = Gang(args)
    signal.signal(signal.SIGTERM, soak.stopped)
    try:
        try:
            gang.run()
            gang.check()
        except (soak.Stopped, KeyboardInterrupt) as e:
            gang.problem("the soak was stopped (%s)" % (e or "SIGINT"))
        except Exception as e:  # the report still says what was reached
            gang.problem("the soak failed: %s: %s" % (type(e).__name__, e))
        ok = gang.report()
    finally:
        if args.keep:
            print("work folder: " + gang.work)
        else:
            shutil.rmtree(gang.work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
