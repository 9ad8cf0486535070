"""A station burning simulated devices under automatic operation, with its
local journal, and velk-line serving that journal: what the line view's
program tests (HTTP, headless Chromium) run against.

The station is the real VelkSN --headless --simulate in a folder of its
own; the devices come from velk-devsim --control, one plugged for each
burn the test asks for, so that a test knows when a burn happened.
"""

import os
import queue
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from station_setup import lines_of, set_up_station, station_ini  # noqa: E402

AUTO_INI = station_ini(2, ["sn=SN,sn.txt,char,1,10,SN??????,SN000001"])
# The shared ID pool: the server comes from the environment (PGHOST...),
# whose login owns it; the station lays it out itself.
POOL_INI = station_ini(0, ["sn=SN,sn.txt,char"], station="line-a", pool="dbname=postgres")

# A login of the viewers' group for velk-line (made by psql as the
# server's superuser, which the environment names).
VIEWER_SQL = """DO $$ BEGIN
IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_viewer') THEN
  CREATE ROLE velk_viewer NOLOGIN; END IF;
IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'velk_watch') THEN
  CREATE ROLE velk_watch LOGIN IN ROLE velk_viewer; END IF;
END $$;
GRANT CONNECT ON DATABASE postgres TO velk_viewer;
"""
VIEWER_CONNINFO = "dbname=postgres user=velk_watch"

BURNED = "log green replace 烧写完成:"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Rig:
    def __init__(self, program_dir, pool=False):
        self.program_dir = program_dir
        self.work = tempfile.mkdtemp(prefix="velk-line-")
        self.station_dir = os.path.join(self.work, "station")
        self.sim_dir = os.path.join(self.work, "sim")
        self.journal = os.path.join(self.station_dir, "velkjournal.db")
        self.procs = []
        self.devices = 0
        set_up_station(self.station_dir, program_dir, POOL_INI if pool else AUTO_INI)
        env = dict(os.environ, VELKSN_SIM_DIR=self.sim_dir, VELKSN_CODEPAGE="65001")
        self.env = env
        if pool:
            subprocess.run(["psql", "-q", "-v", "ON_ERROR_STOP=1", "-c", VIEWER_SQL], check=True,
                           capture_output=True)
            with open(os.path.join(self.station_dir, "serials.ids"), "w") as f:
                f.writelines("PS%05d\n" % i for i in range(1, 201))
            for args in (["--pool-layout"], ["--pool-import", "SN", "serials.ids"]):
                subprocess.run([os.path.join(self.station_dir, "VelkSN")] + args, check=True,
                               cwd=self.station_dir, env=env, capture_output=True, timeout=60)
        self.sim = self._start([os.path.join(program_dir, "velk-devsim"), "--dir", self.sim_dir,
                                "--control"], env, stdin=subprocess.PIPE)
        # The simulator plugs velk0 at its start: the station would ask to
        # have it taken out first.
        self.sim.stdin.write(b"unplug velk0\n")
        self.sim.stdin.flush()
        for raw in self.sim.stdout:
            if raw.decode().split() == ["unplugged", "velk0"]:
                break
        threading.Thread(target=lambda: [None for _ in self.sim.stdout], daemon=True).start()
        self.start_station()

    def start_station(self):
        self.station = self._start([os.path.join(self.station_dir, "VelkSN"), "--headless",
                                    "--simulate"], self.env, cwd=self.station_dir,
                                   stdin=subprocess.PIPE)
        self.station_lines = queue.Queue()
        threading.Thread(target=lines_of, args=(self.station.stdout, self.station_lines),
                         daemon=True).start()
        self.wait_for("ready ")

    def kill_station(self):
        self.station.kill()
        self.station.wait()

    def _start(self, argv, env, **kwargs):
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, **kwargs)
        self.procs.append(proc)
        return proc

    def wait_for(self, start, timeout=30):
        """Reads the station's output up to a line beginning with start."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                line = self.station_lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                raise RuntimeError("the station ended before %r" % start)
            if line.startswith("box "):  # nothing of this rig should ask
                raise RuntimeError("the station asked: " + line)
            if line.startswith(start):
                return line
        raise RuntimeError("the station did not print %r within %d s" % (start, timeout))

    def burn(self):
        """Plugs a fresh device and waits for the station to burn it; the
        moment (time.monotonic()) the station said so."""
        self.devices += 1
        self.sim.stdin.write(("plug-fresh unit%03d\n" % self.devices).encode())
        self.sim.stdin.flush()
        self.wait_for(BURNED)
        return time.monotonic()

    def burn_failing(self, fault):
        """A device with fault plugged from a simulator of its own (in the
        same folder); waits for the station to say the burn failed, then
        takes the device away."""
        self.devices += 1
        name = "faulty%03d" % self.devices
        sim = subprocess.Popen([os.path.join(self.program_dir, "velk-devsim"), "--dir",
                                self.sim_dir, "--control", "--fault", fault, name],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            while "烧写失败" not in self.wait_for("log red"):
                pass
        finally:
            sim.communicate(b"quit\n", timeout=10)

    def start_line(self, *extra, journal=None, pool=None, expect_start=True):
        """velk-line on the station's journal (or another, or a pool);
        (process, port)."""
        port = free_port()
        args = [os.path.join(self.program_dir, "velk-line")]
        args += ["--pool", pool] if pool else ["--journal", journal or self.journal]
        if not any(a == "--listen" for a in extra):
            args += ["--listen", "127.0.0.1:%d" % port]
        proc = subprocess.Popen(args + list(extra), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.procs.append(proc)
        if expect_start:
            line = proc.stdout.readline().decode()
            if not line.startswith("velk-line serves"):
                raise RuntimeError("velk-line did not start: " + proc.stderr.read().decode())
        return proc, port

    def record(self):
        """The journal's attempts as the record has them: (station, state,
        result code) of each, read-only."""
        db = sqlite3.connect("file:%s?mode=ro" % self.journal, uri=True)
        try:
            return db.execute("SELECT station, state, COALESCE(result_code, 0) FROM attempt"
                              " ORDER BY id").fetchall()
        finally:
            db.close()

    def close(self):
        try:
            self.station.stdin.write(b"close\n")
            self.station.stdin.flush()
        except OSError:
            pass
        try:
            self.sim.stdin.write(b"quit\n")
            self.sim.stdin.flush()
        except OSError:
            pass
        for proc in self.procs:
            try:
                proc.wait(timeout=5 if proc is self.station or proc is self.sim else 0.1)
            except subprocess.TimeoutExpired:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)
