#!/usr/bin/env python3
"""The Windows station on the line: VelkSN.exe under wine burns a stream of
simulated units that a simulator serves over loopback TCP.

A copy of the Windows program folder (the build's bin/ and the sample setup
examples/<mode>/, automatic operation on) runs VelkSN.exe through
tools/wine-run, headless (--headless, driven on its standard input) or in its
Win32 window (on the display at hand, Xvfb in the tests; the window is asked
about and closed through station_window_probe.exe, which posts WM_CLOSE). Once
the station is up, the simulator plugs --units fresh units one after another
(--scenario); each leaves after a successful finish, so the simulator ends by
itself when every unit was burned. Then:

  - each unit's image (its private area cut to the length it stores at
    offset 1024) passes fsck.fat -n and a strict mdir, holds exactly the
    expected files, and mtype reads the values the unit should have had:
    the next values in arrival order;
  - no other unit was written, and no unit was burned twice;
  - velkids.ini moved on: the lists' next positions, the counters' next
    values;
  - the journal holds one burned attempt per unit with its values, as
    VelkSN.exe --journal-export says, and, with --host-tools, as the Linux
    VelkSN says reading the same file;
  - headless: one arrival, summary and removal per unit in order, the
    summaries' values, nothing red but the lists' used-up warnings, and the
    station ends with 0 on "close";
  - window: no box open, the log shows the last unit's summary, and the
    station ends with 0 on WM_CLOSE.

The simulator is a command (--devsim, split like a shell would): the Linux
velk-devsim by its path, or later "tools/wine-run .../velk-devsim.exe"; it is
given --dir SIMDIR --tcp --control --scenario N --interval MS. Without one
(the Linux build's tools were not named), or in window mode without a
display, the test is skipped (exit status 77).

--scene gang declares eight slots (velkids.ini's [slots]) and plugs a unit
into six of them (four sound, as the sample lists hold five values; one that greets wrongly, one that vanishes
in its second write) and one unit into no slot; the window's tiles, read
through the probe, must show each slot's end (pass with its values, fail,
in doubt, empty), the unit in no slot, and the line's totals, each tile
inside the window and none over another.

--fault runs one unit with a simulator fault instead (every failure the
station must survive: a unit that vanishes mid-burn, one that stops
answering) and checks that the station says the burn failed, burns nothing
twice, records the attempt in doubt, and still closes cleanly; --close-during
closes the station while a burn runs and checks that it ends cleanly and
leaves no attempt reserved; --scene labels gives the station a [label]
section, which a build without labels refuses in red (text 459) at its
start and for the unit that arrives, burning nothing.

Every wait is bounded and waits for something observable; a slow machine
makes the test slower, not wrong. Exit status 0 when every check holds, 1
otherwise (each problem printed), 77 skipped.
"""

import argparse
import csv
import fcntl
import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from line_processes import Process, log

SKIP = 77

# The Windows program folder's files the station needs beside itself.
COMPONENTS = ["VelkSN.exe", "modhive.dll", "eZub.dll", "Dskap.dll", "Dskap_ex.dll",
              "imgweld.exe"]

# Bounds, generous for a busy 2-core machine under wine; none is a
# condition of correctness.
START_TIMEOUT = 180      # the first start may make the wine prefix
UNIT_TIMEOUT = 40        # per unit of the stream
CLOSE_TIMEOUT = 60
COMMAND_TIMEOUT = 120

SUMMARY = "log green replace 烧写完成:\\r\\n"
ARRIVED = "log text replace 检测到新设备"
REMOVED = "设备弹出"
USED_UP = "log red append 数据项 "
FAILED = "log red append 烧写失败"
# Text 459: a build without labels, with a [label] section.
NO_LABELS = "log red append 这个版本的 VelkSN 不含标签功能"
SUMMARY_IN_WINDOW = "烧写完成:"


def read_ids(path):
    """An ID list file's entries: UTF-16 with a byte-order mark or UTF-8."""
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("utf-16") if data[:2] in (b"\xff\xfe", b"\xfe\xff") else data.decode("utf-8")
    return [l.strip() for l in text.splitlines() if l.strip()]


def make_locale(folder):
    """folder, holding the zh_CN.UTF-8 locale that wine takes code page 936
    from (made once, for every test, when the system has none)."""
    os.makedirs(folder, exist_ok=True)
    with open(folder + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(folder, "zh_CN.UTF-8", "LC_CTYPE")):
            subprocess.run(["localedef", "-i", "zh_CN", "-f", "UTF-8",
                            os.path.join(folder, "zh_CN.UTF-8")], capture_output=True,
                           timeout=COMMAND_TIMEOUT)
    return folder


def colon_mac(mac):
    mac = mac.replace(":", "").upper()
    return ":".join(mac[i:i + 2] for i in range(0, 12, 2))


class Mode:
    """A sample setup: what the k-th unit (from 1) is given, and what
    velkids.ini says after n units."""

    def __init__(self, name, examples):
        self.name = name
        self.examples = os.path.join(examples, name)
        if name == "list-file":
            self.serials = read_ids(os.path.join(self.examples, "ids", "serials-utf8.ids"))
            self.macs = read_ids(os.path.join(self.examples, "ids", "macs-utf16le.ids"))

    def most_units(self):
        return min(len(self.serials), len(self.macs)) if self.name == "list-file" else 10000

    def values(self, k):
        """[(item, file in the image, value)] of the k-th unit."""
        if self.name == "list-file":
            return [("SN", "id/sn.txt", self.serials[k - 1]),
                    ("MAC", "id/mac.txt", colon_mac(self.macs[k - 1]))]
        return [("SN", "id/sn.txt", "SN%06d" % k),
                ("MAC", "id/mac.txt", colon_mac("0011223344%02X" % (0xA0 + k - 1))),
                ("Batch", "id/batch.txt", "B2024")]

    def ini_after(self, n):
        """Lines velkids.ini must hold after n burns."""
        if self.name == "list-file":
            return ["sn=SN,sn.txt,char,ids/serials-utf8.ids,%d" % n,
                    "mac=MAC,mac.txt,mac,ids/macs-utf16le.ids,%d" % n]
        return ["sn=SN,sn.txt,char,1,10,SN??????,SN%06d" % (n + 1),
                "mac=MAC,mac.txt,mac,1,16,,0011223344%02X" % (0xA0 + n),
                "batch=Batch,batch.txt,char,0,10,,B2024"]


class Run:
    def __init__(self, args):
        self.args = args
        self.mode = Mode(args.mode, args.examples)
        self.work = tempfile.mkdtemp(prefix="velk-winline-")
        self.station_dir = os.path.join(self.work, "station")
        self.sim_dir = os.path.join(self.work, "sim")
        self.problems = []
        self.probe_errors = ""
        self.station = None
        self.sim = None
        self.more_sims = []
        self.env = dict(os.environ)
        self.env["VELKSN_SIM_DIR"] = self.sim_dir
        # The station's texts are Chinese: wine gives it code page 936, as a
        # Chinese Windows has it.
        self.env["LANG"] = "zh_CN.UTF-8"
        self.env.pop("LC_ALL", None)
        if args.locale_dir:
            self.env["LOCPATH"] = make_locale(args.locale_dir)
        # One wine prefix for the station, its tools and the probe: programs
        # of one prefix see each other's processes and windows (and a copy
        # of the program folder would otherwise get a prefix of its own).
        if args.wine_prefix:
            self.env["VELKSN_WINEPREFIX"] = args.wine_prefix
        # A unit that stops answering fails its burn in seconds, not minutes.
        self.env["VELKSN_TRANSFER_TIMEOUT_MS"] = "3000"
        self.mtools_env = {"HOME": self.work, "MTOOLSRC": "/dev/null", "MTOOLS_SKIP_CHECK": "1",
                           "TZ": "UTC", "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def problem(self, text):
        self.problems.append(text)
        log("PROBLEM: " + text)

    # -- setting up and running ---------------------------------------------

    def set_up(self):
        os.makedirs(self.station_dir)
        for name in COMPONENTS:
            shutil.copy2(os.path.join(self.args.program_dir, name), self.station_dir)
        shutil.copytree(self.mode.examples, self.station_dir, dirs_exist_ok=True)
        ini = os.path.join(self.station_dir, "velkids.ini")
        with open(ini, "rb") as f:
            text = f.read().decode("utf-8")
        with open(ini, "wb") as f:
            f.write(text.replace("autoop=0", "autoop=1").encode("utf-8"))
        os.makedirs(self.sim_dir, mode=0o700)

    def station_argv(self, *args):
        return [self.args.wine_run, os.path.join(self.station_dir, "VelkSN.exe")] + list(args)

    def tool(self, *args):
        """Runs one of VelkSN.exe's tools in the station's folder: its output,
        None when it failed."""
        try:
            run = subprocess.run(self.station_argv(*args), cwd=self.station_dir, env=self.env,
                                 capture_output=True, timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.problem("VelkSN.exe %s did not end in %d s" % (" ".join(args), COMMAND_TIMEOUT))
            return None
        if run.returncode != 0:
            self.problem("VelkSN.exe %s ended with %d: %s" % (
                " ".join(args), run.returncode, run.stderr.decode("utf-8", "replace")))
            return None
        return run.stdout.decode("utf-8", "replace")

    def probe(self, *args, timeout=COMMAND_TIMEOUT):
        """Asks station_window_probe.exe: (exit status, output); None when it
        did not end in time."""
        try:
            run = subprocess.run([self.args.wine_run, self.args.probe] + list(args),
                                 capture_output=True, env=self.env, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None, ""
        self.probe_errors = run.stderr.decode("utf-8", "replace").strip()
        return run.returncode, run.stdout.decode("utf-8", "replace")

    def wait_shown(self, seconds):
        """Asks the probe until the station's window shows: (exit status,
        output) of the last ask. A probe started in the same moment as the
        station at times never gets going (both start the prefix's wine
        server; seen under load): each ask is bounded, and the probe is
        asked again until the time is up."""
        deadline = time.monotonic() + seconds
        code, out = None, ""
        while True:
            left = deadline - time.monotonic()
            if left <= 1:
                return code, out
            ask = min(left, 20)
            code, out = self.probe("shown", str(int(ask * 1000)), timeout=ask + 20)
            if code == 0:
                return code, out
            log("probe: no window yet (%s) %s" % (code, self.probe_errors[-300:]))
            time.sleep(1)

    def start_station(self):
        """Starts the station and waits until it is ready for units; False
        (a problem said) when it does not get there."""
        if self.args.ui == "headless":
            self.station = Process(self.station_argv("--headless", "--simulate"), "station",
                                   cwd=self.station_dir, env=self.env)

            def acknowledge(line):
                if line.startswith("box "):
                    self.problem("the station opened a box at its start: " + line)
                    self.station.send("ok")

            if self.station.out.wait_for("ready ", START_TIMEOUT, acknowledge) is None:
                self.problem("the station did not become ready in %d s" % START_TIMEOUT)
                return False
            return True
        # A window station started while the wine server of an earlier
        # headless one still lingers in the prefix never shows its window:
        # wait for that server to end (it does a few seconds after its last
        # program; tests of the same prefix running beside keep it longer).
        self.probe("boxes")  # makes the prefix first, when it is new
        wineserver = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
        if self.args.wine_prefix and os.path.exists(wineserver):
            env = dict(self.env, WINEPREFIX=self.args.wine_prefix)
            try:
                subprocess.run([wineserver, "-w"], env=env, capture_output=True,
                               timeout=COMMAND_TIMEOUT)
            except subprocess.TimeoutExpired:
                pass
        self.station = Process(self.station_argv("--simulate"), "station", cwd=self.station_dir,
                               env=self.env)
        code, out = self.wait_shown(START_TIMEOUT)
        if code != 0:
            self.problem("the station's window did not show in %d s" % START_TIMEOUT)
            return False
        log(out.strip())
        code, out = self.probe("boxes")
        if out.strip() != "boxes 0":
            self.problem("the station opened a box at its start: " + out.strip())
        return True

    def start_simulator(self, extra, name="simulator"):
        argv = shlex.split(self.args.devsim) + ["--dir", self.sim_dir, "--tcp", "--control"]
        process = Process(argv + extra, name)
        if self.sim is None:
            self.sim = process
        else:
            self.more_sims.append(process)
        return process

    def close_station(self):
        """Closes the station the operator's way; its exit code (None when
        it did not end)."""
        if self.args.ui == "headless":
            self.station.send("close")
        else:
            code, _ = self.probe("close")
            if code != 0:
                self.problem("no station window to close")
        code = self.station.wait(CLOSE_TIMEOUT)
        if code is None:
            self.problem("the station did not end in %d s after being closed" % CLOSE_TIMEOUT)
        elif code != 0:
            self.problem("the station ended with %d when closed" % code)
        return code

    # -- judging -------------------------------------------------------------

    def image_of(self, unit):
        """The image a unit holds (its area cut to the stored length) in a
        file; None when the unit was never written."""
        area_path = os.path.join(self.sim_dir, unit + ".area")
        if not os.path.exists(area_path):
            return None
        with open(area_path, "rb") as f:
            area = f.read()
        length = struct.unpack_from("<I", area, 1024)[0] if len(area) >= 1028 else 0
        if length == 0:
            return None
        if length < 1028 or length > len(area):
            self.problem("%s: stored length %d does not fit its area" % (unit, length))
            return None
        image = os.path.join(self.work, unit + ".img")
        with open(image, "wb") as f:
            f.write(area[:length])
        return image

    def mtools(self, *argv):
        return subprocess.run(list(argv), capture_output=True, env=self.mtools_env,
                              timeout=COMMAND_TIMEOUT)

    def check_unit(self, unit, values):
        image = self.image_of(unit)
        if image is None:
            self.problem("%s was not burned" % unit)
            return
        fsck = subprocess.run(["fsck.fat", "-n", image], capture_output=True, timeout=COMMAND_TIMEOUT)
        complaints = [l for l in fsck.stdout.decode("utf-8", "replace").splitlines()
                      if not l.startswith("fsck.fat ") and
                      not (" files, " in l and " clusters" in l)]
        if fsck.returncode != 0 or complaints:
            self.problem("%s: fsck.fat -n (%d): %s" % (unit, fsck.returncode, " / ".join(complaints)))
        if self.mtools("mdir", "-/", "-a", "-i", image, "::").returncode != 0:
            self.problem("%s: strict mdir fails" % unit)
        listing = self.mtools("mdir", "-/", "-b", "-i", image, "::")
        files = sorted(l.strip()[3:].lower() for l in listing.stdout.decode("utf-8", "replace").splitlines()
                       if l.strip() and not l.strip().endswith("/"))
        expected = sorted(path.lower() for _, path, _ in values)
        if files != expected:
            self.problem("%s holds %s, not %s" % (unit, files, expected))
        for item, path, value in values:
            typed = self.mtools("mtype", "-i", image, "::/" + path)
            held = typed.stdout.decode("utf-8", "replace")
            if typed.returncode != 0 or held != value:
                self.problem("%s: %s is %r, not %r" % (unit, item, held, value))

    def check_units(self, count):
        for k in range(1, count + 1):
            self.check_unit("scene-%04d" % k, self.mode.values(k))
        written = [e[:-5] for e in sorted(os.listdir(self.sim_dir))
                   if e.endswith(".area") and self.image_of(e[:-5]) is not None]
        extra = [u for u in written if u > "scene-%04d" % count]
        if extra:
            self.problem("units beyond the stream were written: %s" % extra)

    def check_ini(self, count):
        with open(os.path.join(self.station_dir, "velkids.ini"), "rb") as f:
            lines = [l.strip() for l in f.read().decode("utf-8", "replace").splitlines()]
        for wanted in self.mode.ini_after(count):
            if wanted not in lines:
                self.problem("velkids.ini lacks %r after %d burns" % (wanted, count))

    def journal_rows(self, argv, cwd):
        out = os.path.join(self.work, "journal-%d.csv" % len(os.listdir(self.work)))
        try:
            run = subprocess.run(argv + ["--journal-export", out, "--plain"], cwd=cwd,
                                 env=self.env, capture_output=True, timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.problem("%s --journal-export did not end" % argv[-1])
            return None
        if run.returncode != 0:
            self.problem("%s --journal-export ended with %d: %s" % (
                argv[-1], run.returncode, run.stderr.decode("utf-8", "replace")))
            return None
        with open(out, encoding="utf-8", newline="") as f:
            return [(r["attempt"], r["state"], r["sim_name"], r["item"], r["value"])
                    for r in csv.DictReader(f)]

    def journal(self):
        """{attempt: (state, unit, {item: value})} as VelkSN.exe exports it,
        compared with the Linux station's reading of the same file."""
        rows = self.journal_rows(self.station_argv(), self.station_dir)
        if rows is None:
            return {}
        if self.args.host_tools:
            linux = os.path.join(self.work, "linux-reader")
            os.makedirs(linux)
            shutil.copy2(os.path.join(self.args.host_tools, "VelkSN"), linux)
            shutil.copy2(os.path.join(self.station_dir, "velkjournal.db"), linux)
            host_rows = self.journal_rows([os.path.join(linux, "VelkSN")], linux)
            if host_rows is not None and host_rows != rows:
                self.problem("the Linux station reads the journal otherwise:\n  %s\n  %s"
                             % (rows, host_rows))
        attempts = {}
        for attempt, state, unit, item, value in rows:
            a = attempts.setdefault(attempt, (state, unit, {}))
            if item:
                a[2][item] = value
        return attempts

    def check_journal(self, count):
        attempts = self.journal()
        burned = {}
        for number, (state, unit, values) in attempts.items():
            if state != "burned":
                self.problem("attempt %s on %s is %s" % (number, unit, state))
            elif unit in burned:
                self.problem("%s was burned twice (attempts %s and %s)" % (unit, burned[unit], number))
            else:
                burned[unit] = number
            if state == "burned":
                k = int(unit.split("-")[1]) if unit.startswith("scene-") else 0
                expected = {item: value for item, _, value in self.mode.values(k)} if k else None
                if values != expected:
                    self.problem("attempt %s on %s holds %s, not %s" % (number, unit, values, expected))
        if len(burned) != count:
            self.problem("the journal holds %d burned units, not %d" % (len(burned), count))

    def check_headless_lines(self, count):
        lines = self.station.out.seen
        order = []
        summaries = []
        for l in lines:
            if l == ARRIVED:
                order.append("in")
            elif l.startswith(SUMMARY):
                order.append("burned")
                summaries.append(l[len(SUMMARY):])
            elif REMOVED in l:
                order.append("out")
            elif l.startswith("log red") and not l.startswith(USED_UP) and REMOVED not in l:
                self.problem("in red: " + l)
        if order != ["in", "burned", "out"] * count:
            self.problem("arrivals, burns and removals came as %s" % order)
        for k, summary in enumerate(summaries, 1):
            wanted = "".join("%s:%s\\r\\n" % (item, value) for item, _, value in self.mode.values(k))
            if summary != wanted:
                self.problem("unit %d's summary is %r, not %r" % (k, summary, wanted))

    def check_window(self):
        code, out = self.probe("boxes")
        if out.strip() != "boxes 0":
            self.problem("boxes open at the end: " + out.strip())
        code, text = self.probe("log")
        if code != 0 or SUMMARY_IN_WINDOW not in text:
            self.problem("the window's log does not show the last summary: %r" % text)
        last = self.mode.values(self.args.units)
        for item, _, value in last:
            if "%s:%s" % (item, value) not in text:
                self.problem("the window's log lacks %s:%s" % (item, value))

    # -- the runs ------------------------------------------------------------

    def stream(self):
        count = self.args.units
        if not self.start_station():
            return
        self.start_simulator(["--scenario", str(count), "--interval", str(self.args.interval_ms)])
        timeout = START_TIMEOUT + UNIT_TIMEOUT * count
        code = self.sim.wait(timeout)
        if code != 0:
            self.problem("the stream of %d units did not end in %d s (simulator: %s)"
                         % (count, timeout, code))
        if self.args.ui == "headless":
            # The last unit's removal reaches the station when its folder
            # watch sees it; everything it did is printed before its answer
            # to "clear".
            def removals():
                return sum(1 for l in self.station.out.seen if REMOVED in l)

            deadline = time.monotonic() + UNIT_TIMEOUT
            while removals() < count and self.station.out.next(deadline) is not None:
                pass
            self.station.send("clear")
            if self.station.out.wait_for("log cleared", CLOSE_TIMEOUT) is None:
                self.problem("the station did not answer after the stream")
        else:
            self.check_window()
        self.close_station()
        if self.args.ui == "headless":
            self.check_headless_lines(count)
        self.check_units(count)
        self.check_ini(count)
        self.check_journal(count)

    def fault(self):
        """One unit with a fault mid-burn: the burn fails in red, the unit
        is not burned again, its attempt is in doubt, the station closes."""
        if not self.start_station():
            return
        self.start_simulator(["--fault", self.args.fault, "--scenario", "1", "--interval", "0"])
        failed = self.station.out.wait_for(FAILED, START_TIMEOUT + UNIT_TIMEOUT)
        if failed is None:
            self.problem("the station did not say the burn failed")
        self.sim.send("quit")
        if self.sim.wait(CLOSE_TIMEOUT) is None:
            self.problem("the simulator did not quit")
        self.station.send("clear")
        if self.station.out.wait_for("log cleared", CLOSE_TIMEOUT) is None:
            self.problem("the station did not answer after the failed burn")
        self.close_station()
        summaries = [l for l in self.station.out.seen if l.startswith(SUMMARY)]
        if summaries:
            self.problem("a faulty unit got a summary: %s" % summaries)
        attempts = self.journal()
        states = sorted(a[0] for a in attempts.values())
        if states != ["in-doubt"]:
            self.problem("the journal holds %s, not one attempt in doubt" % states)
        # The values may be on the unit: the sources moved past them.
        self.check_ini(1)

    def close_during(self):
        """The station closed while a burn runs: it ends cleanly once the
        burn is over, and no attempt stays reserved."""
        if not self.start_station():
            return
        # A unit that stops answering mid-transfer keeps the burn running
        # for the transfer timeout: long enough to ask the station to close.
        self.start_simulator(["--fault", "silent:write:data:2", "--scenario", "1",
                              "--interval", "0"])
        if self.args.ui == "headless":
            if self.station.out.wait_for(ARRIVED, START_TIMEOUT) is None:
                self.problem("the unit did not arrive")
        else:
            deadline = time.monotonic() + START_TIMEOUT
            while not any(l.startswith("plugged ") for l in self.sim.out.seen):
                if self.sim.out.next(deadline) is None:
                    self.problem("the unit did not arrive")
                    break
        code = self.close_station()
        self.sim.send("quit")
        self.sim.wait(CLOSE_TIMEOUT)
        if code is None:
            return
        attempts = self.journal()
        states = sorted(a[0] for a in attempts.values())
        if "reserved" in states:
            self.problem("an attempt stayed reserved: %s" % states)
        log("closed during a burn: journal %s" % states)

    def tiles(self):
        """The probe's reading of the gang's tiles: (client width, height),
        [(left, top, right, bottom, text)]."""
        code, out = self.probe("tiles")
        client, tiles = (0, 0), []
        for line in out.splitlines():
            parts = line.split(" ", 5)
            if parts[0] == "client" and len(parts) >= 3:
                client = (int(parts[1]), int(parts[2]))
            elif parts[0] == "tile" and len(parts) == 6:
                tiles.append(tuple(int(v) for v in parts[1:5]) + (parts[5].strip(),))
        return client, tiles

    def gang(self):
        """Eight slots in the window: each tile shows its slot's end."""
        names = ["g%d" % i for i in range(1, 9)]
        ini = os.path.join(self.station_dir, "velkids.ini")
        with open(ini, "ab") as f:
            f.write(("\n[slots]\n" + "".join("S-%s=sim:%s\n" % (n, n) for n in names))
                    .encode("utf-8"))
        if not self.start_station():
            return
        self.start_simulator(["g1", "g2", "g3", "g4"])
        self.start_simulator(["--fault", "greeting", "g6"], "greeting")
        self.start_simulator(["--fault", "vanish:write:data:2", "g7"], "vanishing")
        self.start_simulator(["stray"], "stray")
        wanted = {"S-g%d" % i: " pass SN:" for i in range(1, 5)}
        wanted.update({"S-g5": " empty", "S-g6": " fail ", "S-g7": " in-doubt SN:",
                       "S-g8": " empty"})
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            client, tiles = self.tiles()
            shown = {}
            for t in tiles:
                if t[4].startswith("slot "):
                    shown[t[4].split(" ")[1]] = t[4]
            done = all(w in shown.get(slot, "") for slot, w in wanted.items())
            stray = [t for t in tiles if t[4].startswith("unit not-permitted ")]
            if (done and stray) or time.monotonic() > deadline:
                break
            time.sleep(1)
        for slot, w in sorted(wanted.items()):
            if w not in shown.get(slot, ""):
                self.problem("the tile of %s shows %r, not %r" % (slot, shown.get(slot), w))
        if not stray:
            self.problem("no tile shows the unit in no slot: %s" % tiles)
        serials = [shown[s].split("SN:")[1].split(" ")[0] for s in shown if "SN:" in shown[s]]
        if len(set(serials)) != len(serials):
            self.problem("a value on two tiles: %s" % serials)
        totals = [t[4] for t in tiles if t[4].startswith("line ")]
        if totals != ["line 4 1 1 66.7 % 6"]:
            self.problem("the line's totals read %s, not 4 burned, 1 failed, 1 in doubt" % totals)
        width, height = client
        for i, a in enumerate(tiles):
            if a[0] < 0 or a[1] < 0 or a[2] > width or a[3] > height:
                self.problem("a tile leaves the window (%d x %d): %s" % (width, height, a))
            for b in tiles[i + 1:]:
                if a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]:
                    self.problem("two tiles overlap: %s, %s" % (a, b))
        log("tiles: %s" % [t[4] for t in tiles])
        self.close_station()

    def labels(self):
        """A [label] section in a build without labels: said in red at the
        start (text 459) and again for the unit that arrives, which is not
        burned and leaves nothing in the journal; the station closes."""
        ini = os.path.join(self.station_dir, "velkids.ini")
        with open(ini, "ab") as f:
            f.write(b"\r\n[label]\r\nTemplate=label.zpl\r\nPrinter=file:labels\r\n")
        with open(os.path.join(self.station_dir, "label.zpl"), "wb") as f:
            f.write(b"^XA^FO20,20^FH^FD${SN}^FS^XZ\r\n")
        if not self.start_station():
            return
        if not any(l.startswith(NO_LABELS) for l in self.station.out.seen):
            self.problem("the station did not say at its start that it has no labels")
        self.start_simulator(["--scenario", "1", "--interval", "0"])
        if self.station.out.wait_for(ARRIVED, START_TIMEOUT) is None:
            self.problem("the unit did not arrive")
        elif self.station.out.wait_for(NO_LABELS, UNIT_TIMEOUT) is None:
            self.problem("the station did not refuse the unit's burn with text 459")
        self.sim.send("quit")
        self.sim.wait(CLOSE_TIMEOUT)
        self.close_station()
        if any(l.startswith(SUMMARY) for l in self.station.out.seen):
            self.problem("a unit was burned by a station that has no labels")
        if self.image_of("scene-0001") is not None:
            self.problem("scene-0001 was written")
        if self.journal():
            self.problem("the journal holds an attempt")

    def run(self):
        self.set_up()
        try:
            {"stream": self.stream, "fault": self.fault, "close-during": self.close_during,
             "gang": self.gang, "labels": self.labels}[self.args.scene]()
        finally:
            for p in [self.sim, self.station] + self.more_sims:
                if p is not None:
                    p.kill()
        if self.problems and self.station is not None:
            log(self.station.transcript())
            if self.sim is not None:
                log(self.sim.transcript())
        return not self.problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program-dir", required=True, help="the Windows build's bin/")
    parser.add_argument("--examples", required=True, help="the sources' examples/")
    parser.add_argument("--wine-run", required=True, help="tools/wine-run")
    parser.add_argument("--devsim", default="",
                        help="the simulator command (empty: skip), e.g. BUILD/bin/velk-devsim")
    parser.add_argument("--host-tools", default="",
                        help="the Linux build's bin/, whose VelkSN reads the journal too")
    parser.add_argument("--probe", default="", help="station_window_probe.exe (window mode)")
    parser.add_argument("--mode", choices=("list-file", "auto-increase"), default="auto-increase")
    parser.add_argument("--ui", choices=("headless", "window"), default="headless")
    parser.add_argument("--scene", choices=("stream", "fault", "close-during", "gang", "labels"),
                        default="stream")
    parser.add_argument("--fault", default="vanish:write:data:2",
                        help="the simulator fault of --scene fault")
    parser.add_argument("--wine-prefix", default="", help="the wine prefix every program runs in")
    parser.add_argument("--locale-dir", default="",
                        help="a folder for the zh_CN.UTF-8 locale wine needs, made when missing")
    parser.add_argument("--units", type=int, default=5)
    parser.add_argument("--interval-ms", type=int, default=0, help="pause between units")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()
    # The station runs in a folder of its own: every path is taken whole.
    for name in ("program_dir", "examples", "wine_run", "host_tools", "probe", "locale_dir",
                 "wine_prefix"):
        if getattr(args, name):
            setattr(args, name, os.path.abspath(getattr(args, name)))
    if not args.devsim.strip():
        log("skipped: no simulator (configure the Windows build with -DVELKSN_HOST_TOOLS)")
        return SKIP
    if args.ui == "window" and not os.environ.get("DISPLAY"):
        log("skipped: the window needs a display (run ctest under xvfb-run)")
        return SKIP
    run = Run(args)
    if args.units > run.mode.most_units():
        parser.error("the sample lists hold %d values" % run.mode.most_units())
    try:
        ok = run.run()
    finally:
        if args.keep:
            log("work folder: " + run.work)
        else:
            shutil.rmtree(run.work, ignore_errors=True)
    log("%s: %s, %s, %s" % ("passed" if ok else "FAILED", args.scene, args.mode, args.ui))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
