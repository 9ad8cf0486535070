#!/usr/bin/env python3
"""Soak run of the station under automatic operation, killed at random.

VelkSN --headless --simulate burns a stream of fresh simulated devices from
velk-devsim --scenario while this script kills it with SIGKILL at random
moments (starting, idle, in the middle of a burn) and starts it again. A
device left plugged by a killed station is unplugged when the next start
asks for it, as an operator would. Afterwards:

  - with --fault-every K, every K-th device fails after its first write
    (stalls, vanishes, stores a byte wrong, answers finish wrongly), so the
    station puts that burn in doubt; the script unplugs a unit whose burn
    failed, as an operator would;
  - every value read from the devices' private areas (the image cut to the
    length at offset 1024, its files copied out with mcopy) is distinct for
    its item, apart from the values every unit shares by design;
  - each of them is in the journal as burned or in doubt, for that device;
  - every burn the journal calls burned is on its device, value for value;
  - no attempt is left reserved, no value was refused as burned before
    (except the spellings and shared values below, which must be);
  - in list mode the MAC list holds some addresses a second time in other
    spellings (lower case, colons), further down: each address reaches one
    unit only, whatever its spelling (MACs are compared by their digits);
  - in auto mode the last run unticks the serial number's counter for two
    burns and ticks it again: units may share the value while it does not
    count, and no unit burned after that has it;
  - velkids.ini parsed at every start and at the end;
  - with --edit-lists (list mode), the serial list file is edited while the
    station runs (a new line put in anywhere, a line taken out, a line moved
    to the top, written in place as an editor does): the station loads it
    again and no value may reach two units; a value the record holds that a
    restart after such an edit offers again is passed over, and counted;
  - with --mode pool (list items from a shared ID pool; run it beside a
    PostgreSQL server, e.g. tests/support/with-pg-server, whose environment
    names the server), the journal is the pool's and the pool holds no value
    reserved at the end; the MAC list imported again in other spellings
    (lower case, colons) adds nothing.

With --slots N (list or auto mode) the station is a gang of N slots, s01 to sNN,
slot sK accepting the simulated unit uK. Each slot's units come and go at
random: a fresh unit is plugged into an empty slot after a random pause,
every --fault-every-th of them fails after its first write (each fault
kind served by a simulator of its own), a unit is now and then taken off
in the middle of its burn, and a unit whose burn failed is taken off a
little later, as an operator would. The devices get a USB bus's time
(--bus-rate, --latency-us) on --buses buses. Every unit that leaves is
kept (its area and serial number) for the checks, which then also hold:
every value on a unit is in the journal for that unit (by its serial
number) under the slot the unit sat in, every attempt names its slot,
and none is lost: every entry of the lists before the saved positions is
in the journal as burned or in doubt (apart from the other spellings).

The soak keeps to --time-limit whatever the machine's speed: the runs
killed at random stop before it, and the last run closes the station once
it is ready, so a slow machine (a sanitizer build, a busy host) gives a
shorter soak with fewer burns than --burns. Such a soak is reported as cut
short and passes when it reached --min-burns and every check holds; a
station that has not closed by the time limit is killed, which fails the
soak. The checks follow the time limit, each bounded in time.

Always prints one summary line (also when the soak is stopped by SIGTERM,
SIGINT or an error of its own) and exits 0 when every check holds, 1
otherwise.
"""

import argparse
import configparser
import csv
import os
import queue
import random
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from station_setup import lines_of, set_up_station, station_ini  # noqa: E402

# The part of the time limit, at most, kept for the last run.
WIND_DOWN = 30.0
# Each of the checks' commands (the journal export, a device's mcopy).
COMMAND_TIMEOUT = 60

# Faults after the first write command, taken in turn by the faulty devices.
FAULTS = ["stall:write:data:3", "vanish:write:data:2", "corrupt:write:data:2", "finish-reply",
          "status:write:status:5"]

# What the station says when a burn may have left values on a unit.
DOUBT_TEXTS = ("上次运行时开始于", "烧写在写入数据后失败")
# What it says when a value the record holds came up again: the sources
# should have moved past it.
OFFERED_AGAIN_TEXTS = ("以下数据在烧写记录中已被使用", "扫描的数据在烧写记录中已被使用",
                       "烧写到设备", "的烧写未结束，待确认", "正在烧写（开始于")

# Items: (name, file in the image, shared by every unit).
ITEMS = [("SN", "sn.txt", False), ("MAC", "mac.txt", False), ("Batch", "batch.txt", True)]

AUTO_INI = station_ini(2, ["sn=SN,sn.txt,char,1,10,SN??????,SN000001",
                         "mac=MAC,mac.txt,mac,1,16,,0011223344A0",
                         "batch=Batch,batch.txt,char,0,10,,B2024"])
LIST_INI = station_ini(0, ["sn=SN,sn.txt,char,serials.ids,0", "mac=MAC,mac.txt,mac,macs.ids,0"])
# The shared ID pool: the server comes from the environment (PGHOST...).
POOL_INI = station_ini(0, ["sn=SN,sn.txt,char", "mac=MAC,mac.txt,mac"], pool="dbname=postgres")


def mac_key(value):
    """A MAC as the record compares it: its digits in upper case."""
    return "".join(c for c in value if c not in ":-.").upper()


def mac_lines(count):
    """The MAC list of list mode, and the "MAC:value" texts of the other
    spellings in it as the station stages them: every seventh line repeats
    the address three lines up, in lower case, bare or with colons."""
    lines, others = [], set()
    for i in range(1, count + 1):
        lines.append("02AB%08X" % i)
        if i % 7 == 0:
            digits = ("02AB%08X" % (i - 3)).lower()
            colon = ":".join(digits[k:k + 2] for k in range(0, 12, 2))
            lines.append(digits if i % 14 else colon)
            others.add("MAC:" + colon)
    return [line + "\n" for line in lines], others


def skipped_values(line):
    """The "ITEM:VALUE" lines of a notice of values passed over."""
    items = tuple(name + ":" for name, _, _ in ITEMS)
    return [v for v in line.split("\\r\\n") if v.startswith(items)]


class Simulator:
    """velk-devsim serving a stream of fresh devices, with its control input."""

    def __init__(self, program, folder, interval_ms, fault_every):
        self.plugged = set()
        self.lock = threading.Lock()
        self.window = None  # while a set: names of the devices plugged
        faults = []
        if fault_every:
            faults = ["--fault-every", str(fault_every)]
            for fault in FAULTS:
                faults += ["--fault", fault]
        self.proc = subprocess.Popen(
            [program, "--dir", folder, "--scenario", "0", "--interval", str(interval_ms),
             "--control"] + faults,
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        threading.Thread(target=self._watch, daemon=True).start()

    def _watch(self):
        for raw in self.proc.stdout:
            words = raw.decode("utf-8", "replace").split()
            if len(words) == 2 and words[0] in ("plugged", "unplugged"):
                with self.lock:
                    (self.plugged.add if words[0] == "plugged" else self.plugged.discard)(words[1])
                    if words[0] == "plugged" and self.window is not None:
                        self.window.add(words[1])

    def open_window(self):
        """Starts naming the devices plugged (and those plugged now)."""
        with self.lock:
            self.window = set(self.plugged)

    def close_window(self):
        """The devices plugged since open_window."""
        with self.lock:
            names, self.window = self.window or set(), None
        return names

    def unplug_all(self):
        with self.lock:
            names = list(self.plugged)
        for name in names:
            self.proc.stdin.write(("unplug %s\n" % name).encode())
        self.proc.stdin.flush()
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline:
            with self.lock:
                if not (self.plugged & set(names)):
                    return
            time.sleep(0.01)

    def stop(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


class GangUnits:
    """The units of a gang's slots, coming and going at random: one
    velk-devsim for sound units and one for each fault kind, all serving
    the simulator folder. Every unit that leaves is kept for the checks."""

    def __init__(self, program, folder, archive, slots, args, rng):
        self.folder = folder
        self.archive = archive
        self.args = args
        self.rng = rng
        self.lock = threading.Lock()
        self.names = ["u%02d" % k for k in range(1, slots + 1)]
        # name -> (simulator index, unit number) while plugged
        self.plugged = {}
        self.due = {name: 0.0 for name in self.names}  # empty slots: when to plug
        self.unplug_at = []  # (time, name, unit number)
        self.count = 0
        self.faulty = 0
        self.kept = []  # (name, unit number, serial, area file)
        self.unconfirmed = {}  # name -> when it was asked for, until "plugged"
        self.errors = []  # the simulators' error lines
        self.running = True
        self.paused = True  # no unit is plugged while the station starts
        device_time = ["--bus-rate", str(args.bus_rate), "--latency-us", str(args.latency_us)]
        self.sims = []
        kinds = [[]] + ([["--fault", f] for f in FAULTS] if args.fault_every else [])
        # A simulator started without a device plugs "velk0", which only
        # one of them can serve: each starts with one of its own, taken off
        # again before the station starts. They start one after another: a
        # simulator starting clears the folder's entries nobody accepts on,
        # and would take one that another is just making.
        self.idle = set()
        self.up = set()
        for kind in kinds:
            idle = "idle-%d" % len(self.sims)
            proc = subprocess.Popen(
                [program, "--dir", folder, "--control", "--buses", str(args.buses)]
                + device_time + kind + ["--after-failure", "stay", idle],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            self.sims.append(proc)
            self.idle.add(idle)
            threading.Thread(target=self._watch, args=(len(self.sims) - 1, proc),
                             daemon=True).start()
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline:
                with self.lock:
                    if idle in self.up:
                        break
                time.sleep(0.005)
            self._send(proc, "unplug " + idle)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            with self.lock:
                if not self.idle:
                    break
            time.sleep(0.01)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    @staticmethod
    def _send(proc, line):
        try:
            proc.stdin.write((line + "\n").encode())
            proc.stdin.flush()
        except OSError:
            pass

    def _watch(self, index, proc):
        self._read(index, proc)
        code = proc.wait()
        with self.lock:
            if self.running:
                self.errors.append("simulator %d ended by itself with %d" % (index, code))

    def _read(self, index, proc):
        for raw in proc.stdout:
            text = raw.decode("utf-8", "replace").strip()
            words = text.split()
            if words and words[0] == "error":
                if text == "error not plugged":
                    continue  # taken off while it left by itself
                with self.lock:
                    self.errors.append("simulator %d: %s" % (index, text))
                continue
            if len(words) == 2 and words[0] == "plugged" and words[1] in self.idle:
                with self.lock:
                    self.up.add(words[1])
                continue
            if len(words) == 2 and words[0] == "unplugged" and words[1] in self.idle:
                with self.lock:
                    self.idle.discard(words[1])
                continue
            if len(words) == 2 and words[0] == "plugged" and words[1] in self.due:
                with self.lock:
                    self.unconfirmed.pop(words[1], None)
                continue
            if len(words) != 2 or words[0] != "unplugged" or words[1] not in self.due:
                continue
            with self.lock:
                held = self.plugged.get(words[1])
                if held is None or held[0] != index:
                    continue
                self._keep(words[1], held[1])
                del self.plugged[words[1]]
                self.due[words[1]] = time.monotonic() + self.rng.uniform(
                    0, self.args.unit_gap_ms / 1000)

    def _keep(self, name, number):
        """Copies a unit's area and serial number aside (lock held)."""
        area = os.path.join(self.folder, name + ".area")
        kept = os.path.join(self.archive, "%s-%05d.area" % (name, number))
        serial = ""
        try:
            with open(os.path.join(self.folder, name + ".serial")) as f:
                serial = f.read().strip()
            shutil.copyfile(area, kept)
        except OSError:
            return
        self.kept.append((name, number, serial, kept))

    def _run(self):
        while True:
            now = time.monotonic()
            with self.lock:
                if not self.running:
                    return
                for name in self.names:
                    if self.paused or name in self.plugged or self.due[name] > now:
                        continue
                    self.count += 1
                    index = 0
                    if self.args.fault_every and self.count % self.args.fault_every == 0:
                        self.faulty += 1
                        index = 1 + (self.faulty - 1) % (len(self.sims) - 1)
                    self.plugged[name] = (index, self.count)
                    self.unconfirmed[name] = now
                    self._send(self.sims[index], "plug-fresh " + name)
                # A unit the simulator did not plug (its error line says
                # why) leaves its slot empty again.
                for name, asked in list(self.unconfirmed.items()):
                    if now - asked > 2.0:
                        del self.unconfirmed[name]
                        self.plugged.pop(name, None)
                        self.due[name] = now
                for entry in [e for e in self.unplug_at if e[0] <= now]:
                    self.unplug_at.remove(entry)
                    held = self.plugged.get(entry[1])
                    if held is not None and held[1] == entry[2]:
                        self._send(self.sims[held[0]], "unplug " + entry[1])
            time.sleep(0.005)

    def take_off(self, name, within):
        """Takes the unit now in name's slot off within that many seconds."""
        with self.lock:
            held = self.plugged.get(name)
            if held is not None:
                self.unplug_at.append((time.monotonic() + self.rng.uniform(0, within), name,
                                       held[1]))

    def unplug_all(self):
        with self.lock:
            for name, (index, _) in self.plugged.items():
                self._send(self.sims[index], "unplug " + name)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            with self.lock:
                if not self.plugged:
                    return
            time.sleep(0.01)

    def stop(self):
        with self.lock:
            self.running = False
        self.thread.join()
        self.unplug_all()
        for proc in self.sims:
            self._send(proc, "quit")
        for proc in self.sims:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        # What a unit still plugged at the end holds.
        with self.lock:
            for name, (_, number) in list(self.plugged.items()):
                self._keep(name, number)
            self.plugged.clear()


def ini_parses(path):
    parser = configparser.ConfigParser(strict=False, interpolation=None,
                                       comment_prefixes=(";", "#"), delimiters=("=",))
    try:
        with open(path, encoding="utf-8", errors="strict") as f:
            parser.read_file(f)
    except (configparser.Error, UnicodeDecodeError, OSError):
        return False
    return parser.has_section("option") and parser.has_option("option", "mode")


def read_area(path, work, command):
    """The values on the unit whose private area is the file at path (the
    image cut to the length at offset 1024, its files copied out with
    mcopy into a folder of work): {item: value}, {} when it was never
    written, None when its image could not be read. command runs a command
    as Soak.command does."""
    mtools_env = {"HOME": work, "MTOOLSRC": "/dev/null", "MTOOLS_SKIP_CHECK": "1",
                  "TZ": "UTC", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    with open(path, "rb") as f:
        area = f.read()
    length = struct.unpack_from("<I", area, 1024)[0] if len(area) >= 1028 else 0
    if length == 0:
        return {}  # never written
    image = os.path.join(work, "image")
    with open(image, "wb") as f:
        f.write(area[:length])
    out = os.path.join(work, "files")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    copied = command(["mcopy", "-s", "-n", "-i", image, "::/", out], env=mtools_env)
    if copied is None:
        return {}
    values = {}
    for item, file_name, _ in ITEMS:
        file_path = os.path.join(out, "id", file_name)
        if os.path.exists(file_path):
            with open(file_path, "rb") as f:
                values[item] = f.read().decode("utf-8", "replace")
    if copied.returncode != 0 and not values:
        return None  # a burn killed before its files arrived
    return values


def read_devices(sim_dir, work, command):
    """The values on every simulated device of sim_dir whose area was
    written (read_area): ({name: {item: value}}, devices whose image could
    not be read)."""
    devices = {}
    unreadable = 0
    for entry in sorted(os.listdir(sim_dir)):
        if not entry.endswith(".area"):
            continue
        values = read_area(os.path.join(sim_dir, entry), work, command)
        if values is None:
            unreadable += 1
        elif values:
            devices[entry[:-len(".area")]] = values
    return devices, unreadable


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.work = tempfile.mkdtemp(prefix="velk-soak-")
        self.station = os.path.join(self.work, "station")
        self.sim_dir = os.path.join(self.work, "sim")
        self.ini = os.path.join(self.station, "velkids.ini")
        self.env = dict(os.environ)
        self.env.update({"VELKSN_SIM_DIR": self.sim_dir, "VELKSN_CODEPAGE": "65001",
                         "VELKSN_TRANSFER_TIMEOUT_MS": "3000"})
        self.burns = 0
        self.kills = 0
        self.blocked = 0
        self.doubt_texts = 0
        self.failed_burns = 0
        self.problems = []
        self.states = {}
        self.failed = {}
        self.devices_read = self.distinct = self.unreadable = 0
        self.elapsed = 0.0
        self.started = time.monotonic()
        # Runs killed at random end by close_by; the last one by deadline.
        self.deadline = self.started + args.time_limit
        self.close_by = self.deadline - min(WIND_DOWN, args.time_limit / 4)
        self.cut_short = False
        # Values the station may pass over as held: list mode's other
        # spellings, and serial numbers units shared while unticked.
        self.may_skip = set()
        self.expected_skips = 0
        self.retick = None  # auto mode's last run: the counter's steps
        self.unticked = set()  # devices plugged while the counter did not count
        self.edits = 0
        self.passed_over = 0
        self.next_edit = None
        # A gang (--slots): its units, and what each slot's lines said.
        self.gang = args.slots > 0
        self.archive = os.path.join(self.work, "units")
        self.units = None
        self.slot_ends = {}  # "pass", "fail", "in-doubt" -> lines
        self.leaves = 0
        self.fresh_burn = set()  # slots whose burning line for this unit has come

    def set_up(self):
        """The station's program folder, its setup and, in pool mode, the
        pool's values."""
        text = {"auto": AUTO_INI, "list": LIST_INI}.get(self.args.mode, POOL_INI)
        if self.gang:
            text += "[slots]\n" + "".join("s%02d=sim:u%02d\n" % (k, k)
                                          for k in range(1, self.args.slots + 1))
        set_up_station(self.station, self.args.program_dir, text)
        if self.args.mode != "auto":
            count = self.args.burns * 3 + 100
            with open(os.path.join(self.station, "serials.ids"), "w") as f:
                f.writelines("LS%07d\n" % i for i in range(1, count + 1))
            with open(os.path.join(self.station, "macs.ids"), "w") as f:
                macs, others = mac_lines(count)
                if self.args.mode == "list":
                    self.may_skip |= others
                else:  # the pool's side of it is its own
                    macs = ["02AB%08X\n" % i for i in range(1, count + 1)]
                f.writelines(macs)
        if self.args.mode == "pool":
            for item, name in (("SN", "serials.ids"), ("MAC", "macs.ids")):
                self.tool(["--pool-import", item, name])
            # The same MAC addresses in other spellings: one value each, so
            # the pool refuses every one and adds none.
            count = self.args.burns * 3 + 100
            with open(os.path.join(self.station, "macs-respelled.ids"), "w") as f:
                for i in range(1, count + 1):
                    mac = "02ab%08x" % i
                    f.write(mac + "\n" if i % 2 else
                            ":".join(mac[j:j + 2] for j in range(0, 12, 2)).upper() + "\n")
            respelled = self.tool(["--pool-import", "MAC", "macs-respelled.ids"], refusals=True)
            if "0 values of MAC added" not in respelled:
                self.problem("MAC addresses in other spellings went into the pool: %s"
                             % respelled[:200])

    # Runs one of VelkSN's tools in the station's folder; its output. With
    # refusals, exit status 1 (values refused, listed) is no problem.
    def tool(self, args, refusals=False):
        env = dict(os.environ)
        env["VELKSN_CODEPAGE"] = "65001"
        run = self.command([os.path.join(self.station, "VelkSN")] + args, cwd=self.station,
                           env=env)
        if run is None:
            return ""
        if run.returncode != 0 and not (refusals and run.returncode == 1):
            self.problem("VelkSN %s failed (%d): %s" % (" ".join(args), run.returncode,
                                                       run.stderr.decode("utf-8", "replace")))
        return run.stdout.decode("utf-8", "replace")

    def edit_list(self):
        """Edits the serial list in place, as an operator's editor does."""
        path = os.path.join(self.station, "serials.ids")
        with open(path) as f:
            lines = f.read().split()
        if not lines:
            return
        what = self.rng.randrange(3)
        at = self.rng.randrange(len(lines))
        if what == 0:
            lines.insert(at, "LE%07d" % (self.edits + 1))
        elif what == 1:
            del lines[at]
        else:
            lines.insert(0, lines.pop(at))
        with open(path, "w") as f:
            f.writelines(line + "\n" for line in lines)
        self.edits += 1

    def problem(self, text):
        if len(self.problems) < 50:
            self.problems.append(text)

    def command(self, argv, **kwargs):
        """Runs a command with its output captured, for at most COMMAND_TIMEOUT
        seconds; None (a problem) when it did not end in time."""
        try:
            return subprocess.run(argv, capture_output=True, timeout=COMMAND_TIMEOUT, **kwargs)
        except subprocess.TimeoutExpired:
            self.problem("%s did not end within %d s" % (" ".join(argv), COMMAND_TIMEOUT))
            return None

    # One run of the station, killed after delay seconds or at close_by,
    # whichever comes first (delay None: the last run, closed once the
    # target is reached or at close_by, killed at the deadline). True when it
    # was killed or closed.
    def run_station(self, sim, delay):
        if not ini_parses(self.ini):
            self.problem("velkids.ini does not parse before a start")
        if self.gang:
            # The operator clears the fixtures before the station starts
            # (again): a gang burns the units that arrive once it runs.
            with sim.lock:
                sim.paused = True
            sim.unplug_all()
            self.fresh_burn.clear()
        proc = subprocess.Popen([os.path.join(self.station, "VelkSN"), "--headless", "--simulate"],
                                cwd=self.station, env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        threading.Thread(target=self._errors, args=(proc.stderr,), daemon=True).start()
        lines = queue.Queue()
        threading.Thread(target=lines_of, args=(proc.stdout, lines), daemon=True).start()
        last = delay is None
        kill_at = self.deadline if last else min(time.monotonic() + delay, self.close_by)

        def send(text):
            try:
                proc.stdin.write((text + "\n").encode())
                proc.stdin.flush()
            except OSError:
                pass

        try:
            return self._watch_run(proc, lines, sim, send, last, kill_at)
        finally:
            if proc.poll() is None:  # an error of the soak's own
                proc.kill()
                proc.wait()

    def _watch_run(self, proc, lines, sim, send, last, kill_at):
        ready = False
        closing = False
        while True:
            now = time.monotonic()
            if self.args.edit_lists and ready:
                if self.next_edit is None or now >= self.next_edit:
                    if self.next_edit is not None:
                        self.edit_list()
                    self.next_edit = now + self.rng.uniform(0.2, 1.0)
            if now >= kill_at:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
                if last:
                    self.problem("the last run had not %s by the time limit (%d burns)"
                                 % ("closed" if ready else "become ready", self.burns))
                else:
                    self.kills += 1
                return True
            if last and ready and self.args.mode == "auto" and not self.gang:
                self._retick(sim, send)
            if last and ready and not closing and (
                    (self.burns >= self.args.burns and self.retick is None)
                    or now >= self.close_by):
                send("close")
                closing = True
            timeout = max(0.0, min(0.2, kill_at - now))
            try:
                line = lines.get(timeout=timeout)
            except queue.Empty:
                continue
            if self.args.keep and line is not None:
                with open(os.path.join(self.work, "transcript.txt"), "a") as f:
                    f.write("%.3f %s\n" % (time.monotonic() - self.started, line))
            if line is None:
                code = proc.wait()
                if closing:
                    if code != 0:
                        self.problem("the station ended with %d when closed" % code)
                    return True
                if not ready:
                    # Another station on this machine keeps this one from
                    # starting; wait for it.
                    self.blocked += 1
                    if os.environ.get("SOAK_DEBUG"):
                        sys.stderr.write("blocked start, exit %d\n" % code)
                    time.sleep(0.5)
                    return False
                self.problem("the station ended by itself with %d" % code)
                return True
            if line.startswith("ready "):
                ready = True
                if self.gang:
                    with sim.lock:
                        sim.paused = False
            elif line.startswith("slot ") and self.gang:
                self._slot_line(line, sim)
            elif line.startswith("unit not-permitted "):
                self.problem("a unit found no slot: " + line)
            elif line.startswith("box "):
                if line.startswith("box warning ok ") and "次烧写待确认" in line:
                    send("ok")  # the operator acknowledges the units to check
                elif "Please plug out all the device" in line:
                    sim.unplug_all()
                    send("retry")
                elif "OrvaneUSBPro" in line:
                    # A sibling tool runs on this machine (another test's
                    # stand-in): the station ends; try again later.
                    send("ok")
                else:
                    self.problem("unexpected message box: " + line)
                    send("ok")
            elif line.startswith("log green replace 烧写完成:"):
                self.burns += 1
                if self.retick is not None:
                    self.retick.append(line)
            elif line.startswith("log red"):
                values = skipped_values(line) if "以下数据在烧写记录中已被使用" in line else []
                if values and all(v in self.may_skip for v in values):
                    self.expected_skips += 1
                elif any(t in line for t in DOUBT_TEXTS):
                    self.doubt_texts += 1
                elif (self.args.edit_lists or self.gang) and OFFERED_AGAIN_TEXTS[0] in line:
                    # A gang killed with values in flight saved the first
                    # value not done: values after it that the record holds
                    # come up again at the next start and are passed over.
                    self.passed_over += 1  # an edit moved a used line past the saved position
                elif any(t in line for t in OFFERED_AGAIN_TEXTS):
                    self.problem("a value was offered again: " + line)
                elif "烧写失败" in line:
                    self.failed_burns += 1
                    sim.unplug_all()  # the operator sets the failed unit aside
                elif "Burn record:" in line or "ID pool:" in line:
                    self.problem("burn record: " + line)

    def _slot_line(self, line, units):
        """A gang slot's report: "slot s01 burning 3/16", "slot s01 pass
        SN:... MAC:...", "slot s01 fail CAUSE", "slot s01 in-doubt ..."."""
        words = line.split(" ", 3)
        if len(words) < 3:
            return
        slot, state = words[1], words[2]
        unit = "u" + slot[1:]
        if state == "burning":
            if slot not in self.fresh_burn:
                self.fresh_burn.add(slot)
                # Now and then a unit is taken off in the middle of its burn.
                if self.rng.random() < self.args.leave_percent / 100:
                    self.leaves += 1
                    units.take_off(unit, 0.08)
        elif state in ("pass", "fail", "in-doubt"):
            self.fresh_burn.discard(slot)
            self.slot_ends.setdefault(state, []).append(line)
            if state == "pass":
                self.burns += 1
            else:
                # The operator sets the failed unit aside.
                units.take_off(unit, 0.3)

    def _retick(self, sim, send):
        """The last run in auto mode: the serial number's counter unticked
        for two burns, then ticked again (self.retick holds the summaries
        since the last step; None once done)."""
        if self.retick is None and not self.unticked:
            sim.open_window()
            send("increase 1 off")
            self.retick = []
        elif self.retick is not None and len(self.retick) >= 2 and not self.unticked:
            for summary in self.retick:
                self.may_skip |= {v for v in skipped_values(summary) if v.startswith("SN:")}
            self.unticked = sim.close_window() or {""}
            send("increase 1 on")
            self.retick = []
        elif self.retick is not None and len(self.retick) >= 1 and self.unticked:
            self.retick = None

    def _errors(self, stream):
        for raw in stream:
            if os.environ.get("SOAK_DEBUG"):
                sys.stderr.write("station: " + raw.decode("utf-8", "replace"))

    def soak(self):
        self.set_up()
        program = os.path.join(self.args.program_dir, "velk-devsim")
        if self.gang:
            os.makedirs(self.archive)
            os.makedirs(self.sim_dir, 0o700)
            sim = self.units = GangUnits(program, self.sim_dir, self.archive, self.args.slots,
                                         self.args, self.rng)
        else:
            sim = Simulator(program, self.sim_dir, self.args.interval_ms, self.args.fault_every)
        try:
            while self.burns < self.args.burns and time.monotonic() < self.close_by:
                self.run_station(sim, self.rng.uniform(0.0, self.args.kill_within))
            # A last run that ends on its own: it recovers what the last kill
            # left and closes once the target or close_by is reached.
            while not self.run_station(sim, None):
                pass
        finally:
            sim.stop()
            self.elapsed = time.monotonic() - self.started
        if self.blocked and self.burns == 0:
            self.problem("another station on this machine kept this one from starting")
        self.cut_short = self.burns < self.args.burns
        if self.burns < self.args.min_burns:
            self.problem("%d burns by the time limit, fewer than the %d needed"
                         % (self.burns, self.args.min_burns))
        if not ini_parses(self.ini):
            self.problem("velkids.ini does not parse at the end")

    def journal(self):
        out = os.path.join(self.work, "journal.csv")
        # --plain: the values exactly as burned, to compare with the devices.
        run = self.command([os.path.join(self.station, "VelkSN"), "--journal-export", out,
                            "--plain"], cwd=self.station, env=self.env)
        if run is None:
            return {}
        if run.returncode != 0:
            self.problem("journal export failed: " + run.stderr.decode("utf-8", "replace"))
            return {}
        attempts = {}
        with open(out, encoding="utf-8", newline="") as f:
            for row in csv.DictReader(f):
                a = attempts.setdefault(row["attempt"], {"state": row["state"],
                                                         "device": row["sim_name"], "values": {},
                                                         "result": row["result_text"],
                                                         "serial": row["usb_serial"]})
                if row["item"]:
                    a["values"][row["item"]] = row["value"]
        return attempts

    def device_values(self):
        """Values found on every device whose area was written: name -> {item: value}."""
        devices, self.unreadable = read_devices(self.sim_dir, self.work, self.command)
        return devices

    def slots_of_attempts(self):
        """attempt number (text) -> the slot the journal keeps for it."""
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.station, "velkjournal.db"),
                             uri=True, timeout=COMMAND_TIMEOUT)
        try:
            return {str(n): slot for n, slot in db.execute("SELECT id, slot FROM attempt")}
        finally:
            db.close()

    def list_positions(self):
        """The saved position (next entry) of each list item: {item: index}."""
        parser = configparser.ConfigParser(strict=False, interpolation=None, delimiters=("=",))
        with open(self.ini, encoding="utf-8") as f:
            parser.read_file(f)
        positions = {}
        for key, item in (("sn", "SN"), ("mac", "MAC")):
            fields = parser.get("filelist", key, fallback="").split(",")
            positions[item] = int(fields[4]) if len(fields) > 4 and fields[4].isdigit() else 0
        return positions

    def check_gang(self):
        for line in self.units.errors[:10]:
            self.problem(line)
        attempts = self.journal()
        slots = self.slots_of_attempts()
        states = {}
        for number, a in attempts.items():
            states[a["state"]] = states.get(a["state"], 0) + 1
            a["slot"] = slots.get(number, "")
            if a["slot"] != "s" + (a["device"] or "?")[1:]:
                self.problem("attempt %s of unit %s is under slot %r" % (number, a["device"],
                                                                        a["slot"]))
        if states.get("reserved"):
            self.problem("%d attempts left reserved" % states["reserved"])
        holders = {}  # (item, value key) -> attempts burned or in doubt that hold it
        for a in attempts.values():
            if a["state"] in ("burned", "in-doubt"):
                for item, value in a["values"].items():
                    key = mac_key(value) if item == "MAC" else value
                    holders.setdefault((item, key), []).append(a)
        units = {}  # serial -> (name, values)
        for name, number, serial, path in self.units.kept:
            values = read_area(path, self.work, self.command)
            if values is None:
                self.unreadable += 1
            elif values:
                units[serial] = (name, values)
        seen = {}
        for serial, (name, values) in units.items():
            for item, _, shared in ITEMS:
                value = values.get(item, "")
                if shared or not value:
                    continue
                key = mac_key(value) if item == "MAC" else value
                if (item, key) in seen:
                    self.problem("%s %s is on unit %s and on unit %s"
                                 % (item, value, seen[(item, key)], serial))
                seen[(item, key)] = serial
                if not any(h["serial"] == serial and h["slot"] == "s" + name[1:]
                           for h in holders.get((item, key), [])):
                    self.problem("%s %s on unit %s (%s) is not in the journal as burned or in "
                                 "doubt for it under its slot" % (item, value, serial, name))
        for number, a in attempts.items():
            if a["state"] != "burned":
                continue
            held = units.get(a["serial"], (None, None))[1]
            if held is None or any(held.get(i) != v for i, v in a["values"].items()):
                self.problem("attempt %s is burned but unit %s does not hold %s"
                             % (number, a["serial"], a["values"]))
        # What a slot's pass line showed is what its unit was given.
        burned = {(a["slot"], tuple(sorted(a["values"].items())))
                  for a in attempts.values() if a["state"] == "burned"}
        for line in self.slot_ends.get("pass", []):
            words = line.split(" ")
            shown = dict(w.split(":", 1) for w in words[3:] if ":" in w)
            if shown and (words[1], tuple(sorted(shown.items()))) not in burned:
                self.problem("no burned attempt under its slot holds what it showed: " + line)
        if self.args.mode == "auto":
            self.check_counters(holders)
        else:
            self.check_lists(holders)
        recorded = states.get("burned", 0) + states.get("in-doubt", 0)
        if recorded < self.burns:
            self.problem("only %d burns recorded as burned or in doubt, %d passes shown"
                         % (recorded, self.burns))
        self.states = states
        self.failed = {n: a for n, a in attempts.items() if a["state"] == "failed"}
        self.devices_read = len(units)
        self.distinct = len(seen)

    def check_counters(self, holders):
        """None lost, auto mode: every value the counters passed (from their
        first value to the saved one) reached a unit or is in doubt."""
        parser = configparser.ConfigParser(strict=False, interpolation=None, delimiters=("=",))
        with open(self.ini, encoding="utf-8") as f:
            parser.read_file(f)
        for key, item, first, digits, radix, prefix in (("sn", "SN", 1, 6, 10, "SN"),
                                                        ("mac", "MAC", 0x0011223344A0, 12, 16, "")):
            fields = parser.get("auto", key, fallback="").split(",")
            saved = fields[6] if len(fields) > 6 else ""
            try:
                end = int(saved[len(prefix):].replace(":", ""), radix)
            except ValueError:
                self.problem("the counter of %s cannot be read: %r" % (item, saved))
                continue
            for n in range(first, end):
                value = prefix + ("%0*d" % (digits, n) if radix == 10 else "%0*X" % (digits, n))
                if (item, mac_key(value) if item == "MAC" else value) not in holders:
                    self.problem("%s %s was passed over but no unit holds it (lost)"
                                 % (item, value))

    def check_lists(self, holders):
        """None lost, list mode: every entry before a list's saved position
        reached a unit (burned or in doubt), or is another spelling of one
        before it."""
        positions = self.list_positions()
        lists = {"SN": os.path.join(self.station, "serials.ids"),
                 "MAC": os.path.join(self.station, "macs.ids")}
        for item, path in lists.items():
            with open(path) as f:
                entries = f.read().split()
            earlier = set()
            for value in entries[:positions[item]]:
                key = mac_key(value) if item == "MAC" else value
                if key not in earlier and (item, key) not in holders:
                    self.problem("%s %s was passed over but no unit holds it (lost)"
                                 % (item, value))
                earlier.add(key)

    def check(self):
        if self.gang:
            self.check_gang()
            return
        attempts = self.journal()
        devices = self.device_values()
        states = {}
        for a in attempts.values():
            states[a["state"]] = states.get(a["state"], 0) + 1
        if states.get("reserved"):
            self.problem("%d attempts left reserved" % states["reserved"])
        holders = {}  # (item, value) -> attempts that hold it
        for number, a in attempts.items():
            if a["state"] in ("burned", "in-doubt"):
                for item, value in a["values"].items():
                    holders.setdefault((item, value), []).append(a)
        seen = {}
        shared_seen = {}  # serial numbers units had while the counter did not count
        for name, values in devices.items():
            for item, _, shared in ITEMS:
                value = values.get(item, "")
                if shared or not value:
                    continue
                key = (item, mac_key(value) if item == "MAC" else value)
                if item == "SN" and name in self.unticked:
                    shared_seen.setdefault(key, name)
                else:
                    if key in seen:
                        self.problem("%s %s is on %s and on %s" % (item, value, seen[key], name))
                    seen[key] = name
                if not any(h["device"] == name for h in holders.get((item, value), [])):
                    self.problem("%s %s on %s is not in the journal as burned or in doubt for it"
                                 % (item, value, name))
        for key, name in shared_seen.items():
            if key in seen:
                self.problem("%s %s is on %s and on %s" % (key[0], key[1], name, seen[key]))
        for number, a in attempts.items():
            if a["state"] != "burned":
                continue
            held = devices.get(a["device"])
            if held is None or any(held.get(i) != v for i, v in a["values"].items()):
                self.problem("attempt %s is burned but %s does not hold %s"
                             % (number, a["device"], a["values"]))
        # Every burn whose summary was shown is recorded; it may still be in
        # doubt: the station was killed before it completed the record.
        recorded = states.get("burned", 0) + states.get("in-doubt", 0)
        if recorded < self.burns:
            self.problem("only %d burns recorded as burned or in doubt, %d shown"
                         % (recorded, self.burns))
        if self.args.mode == "pool":
            for line in self.tool(["--pool-status"]).splitlines():
                fields = line.split()
                if len(fields) == 6 and fields[0] in ("SN", "MAC") and fields[2] != "0":
                    self.problem("the pool holds %s values of %s reserved" % (fields[2], fields[0]))
        self.states = states
        self.failed = {n: a for n, a in attempts.items() if a["state"] == "failed"}
        self.devices_read = len(devices)
        self.distinct = len(seen)

    def report(self):
        ok = not self.problems
        seen = "%d burns seen" % self.burns
        if self.cut_short:
            seen = "%d of %d burns seen (cut short by the time limit, %.0f s)" % (
                self.burns, self.args.burns, self.args.time_limit)
        print("soak %s: mode %s, %s, %d kills, journal %s, %d devices read "
              "(%d values distinct, %d unreadable), %d in-doubt texts, %d failed burns, "
              "%d blocked starts, %d expected skips, %.1f s, seed %d"
              % ("passed" if ok else "FAILED", self.args.mode, seen, self.kills,
                 ", ".join("%s %d" % kv for kv in sorted(self.states.items())) or "empty",
                 self.devices_read, self.distinct, self.unreadable, self.doubt_texts,
                 self.failed_burns, self.blocked, self.expected_skips, self.elapsed,
                 self.args.seed)
              + (", %d list edits, %d held values passed over" % (self.edits, self.passed_over)
                 if self.args.edit_lists else "")
              + (", %d slots, %d units plugged (%d faulty, %d taken off mid-burn), %d held values"
                 " passed over, slot ends %s"
                 % (self.args.slots, self.units.count if self.units else 0,
                    self.units.faulty if self.units else 0, self.leaves, self.passed_over,
                    ", ".join("%s %d" % (k, len(v)) for k, v in sorted(self.slot_ends.items())))
                 if self.gang else ""))
        for p in self.problems:
            print("  " + p)
        for number, a in sorted(self.failed.items()):
            print("  failed burn (not a fault of the run): attempt %s on %s: %s"
                  % (number, a["device"], a["result"]))
        return ok


class Stopped(Exception):
    pass


def stopped(signum, frame):
    raise Stopped(signal.Signals(signum).name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program-dir", required=True, help="folder holding VelkSN and its components")
    parser.add_argument("--burns", type=int, default=30, help="successful burns to reach")
    parser.add_argument("--mode", choices=("auto", "list", "pool"), default="auto",
                        help="source mode: auto increase, list file, list items from the ID pool")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: from the time)")
    parser.add_argument("--kill-within", type=float, default=1.5,
                        help="each run is killed after a random time up to this many seconds")
    parser.add_argument("--interval-ms", type=int, default=150, help="pause between devices")
    parser.add_argument("--fault-every", type=int, default=0,
                        help="every K-th device fails after its first write (0: none)")
    parser.add_argument("--time-limit", type=float, default=240,
                        help="seconds the station runs may take, the last included; the burns "
                             "stop early enough for the last run to close the station in time")
    parser.add_argument("--min-burns", type=int, default=1,
                        help="burns a soak cut short by the time limit must have reached")
    parser.add_argument("--edit-lists", action="store_true",
                        help="list mode: edit the serial list file while the station runs")
    parser.add_argument("--slots", type=int, default=0,
                        help="a gang of this many slots (list or auto mode), each with its own units")
    parser.add_argument("--unit-gap-ms", type=int, default=300,
                        help="a gang's slot stays empty up to this long between units")
    parser.add_argument("--leave-percent", type=float, default=5,
                        help="units of a gang taken off in the middle of their burn")
    parser.add_argument("--bus-rate", type=int, default=40000000,
                        help="a gang's units: bytes a second of each simulated USB bus")
    parser.add_argument("--latency-us", type=int, default=250, help="a gang's units: per command")
    parser.add_argument("--buses", type=int, default=8, help="a gang's units: simulated buses")
    parser.add_argument("--keep", action="store_true",
                        help="keep the work folder, with the station's lines in transcript.txt")
    args = parser.parse_args()
    if args.edit_lists and args.mode != "list":
        parser.error("--edit-lists needs --mode list")
    if args.slots and (args.mode == "pool" or args.edit_lists):
        parser.error("--slots takes --mode list or auto, without --edit-lists")
    if args.seed is None:
        args.seed = int(time.time()) % 100000
    soak = Soak(args)
    signal.signal(signal.SIGTERM, stopped)
    try:
        try:
            soak.soak()
            soak.check()
        except (Stopped, KeyboardInterrupt) as e:
            soak.problem("the soak was stopped (%s) after %.1f s"
                         % (e or "SIGINT", time.monotonic() - soak.started))
        except Exception as e:  # the report still says what was reached
            soak.problem("the soak failed: %s: %s" % (type(e).__name__, e))
        ok = soak.report()
    finally:
        if args.keep:
            print("work folder: " + soak.work)
        else:
            shutil.rmtree(soak.work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
