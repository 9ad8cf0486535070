#!/usr/bin/env python3
"""tests/support/with-pg-server leaves nothing behind, however it ends.

Each case runs the helper around a command that records its cluster's
folder and sleeps, ends it one way (among them the way ctest ends a test
that overruns its time), and then waits for every process of the cluster
(the server's processes work in its data folder; the guard names the
folder) and the folder itself to be gone.

    with_pg_server_test.py PATH-TO-with-pg-server PATH-TO-own-pid-namespace
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

STARTUP_TIMEOUT = 120  # initdb and the first start on a busy machine
GONE_TIMEOUT = 60


def parent_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rpartition(")")[2].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def pids():
    return [int(e) for e in os.listdir("/proc") if e.isdigit()]


def kill_tree(pid):
    """What ctest does to a test past its time: stop the process, kill
    everything below it, depth first, then the process, all with SIGKILL."""
    try:
        os.kill(pid, signal.SIGSTOP)
    except ProcessLookupError:
        return
    for child in [p for p in pids() if parent_of(p) == pid]:
        kill_tree(child)
    os.kill(pid, signal.SIGKILL)


def processes_of(folder):
    """Processes that work in folder or name it on their command line."""
    found = []
    for pid in pids():
        try:
            cwd = os.readlink("/proc/%d/cwd" % pid)
        except OSError:
            cwd = ""
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
        except OSError:
            cmdline = ""
        if cwd.startswith(folder) or folder in cmdline:
            found.append("%d %s" % (pid, cmdline.strip() or "(cwd %s)" % cwd))
    return found


def shared_memory_of(owner_uids):
    """SysV segments nobody is attached to, by owner: what a killed server
    leaves."""
    segments = set()
    try:
        with open("/proc/sysvipc/shm") as f:
            next(f)
            for line in f:
                fields = line.split()
                # key shmid perms size cpid lpid nattch uid ...
                if int(fields[6]) == 0 and int(fields[7]) in owner_uids:
                    segments.add(fields[1])
    except OSError:
        pass
    return segments


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return predicate()


class Run:
    """The helper around a command that writes its own process id, runs
    prepare, writes its cluster's folder and sleeps."""

    def __init__(self, helper, work, prepare=":"):
        self.folder_file = os.path.join(work, "folder")
        self.pid_file = os.path.join(work, "pid")
        script = 'echo $$ > "$1" && %s && echo "$PGHOST" > "$2" && exec sleep 600' % prepare
        self.proc = subprocess.Popen(
            [helper, "sh", "-c", script, "command", self.pid_file, self.folder_file],
            stdin=subprocess.DEVNULL, start_new_session=True)
        self.folder = None
        self.command = None

    def started(self):
        def ready():
            return os.path.exists(self.folder_file) and os.path.getsize(self.folder_file) > 0
        if not wait_for(lambda: ready() or self.proc.poll() is not None, STARTUP_TIMEOUT):
            return False
        if not ready():
            return False
        with open(self.folder_file) as f:
            self.folder = f.read().strip()
        with open(self.pid_file) as f:
            self.command = int(f.read())
        return True

    def command_runs(self):
        try:
            os.kill(self.command, 0)
        except ProcessLookupError:
            return False
        return parent_of(self.command) is not None and not self.zombie(self.command)

    @staticmethod
    def zombie(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rpartition(")")[2].split()[0] == "Z"
        except OSError:
            return True


def helper_term(run):
    os.kill(run.proc.pid, signal.SIGTERM)


# (name, how the helper ends, whether the command must end with it); each
# runs with the server started once, as the helper starts it.
CASES = [
    ("ctest's time-out: SIGKILL to the helper and everything below it",
     lambda run: kill_tree(run.proc.pid), True),
    ("SIGKILL to the helper alone", lambda run: os.kill(run.proc.pid, signal.SIGKILL), False),
    ("SIGKILL to the process group", lambda run: os.killpg(run.proc.pid, signal.SIGKILL), True),
    ("SIGTERM to the helper alone", helper_term, True),
    ("SIGINT to the process group (Ctrl-C)",
     lambda run: os.killpg(run.proc.pid, signal.SIGINT), True),
    ("the command crashes", lambda run: os.kill(run.command, signal.SIGSEGV), True),
]


def check_gone(run, owners, before):
    problems = []
    if not wait_for(lambda: not processes_of(run.folder), GONE_TIMEOUT):
        problems.append("still running: " + "; ".join(processes_of(run.folder)))
    if not wait_for(lambda: not os.path.exists(run.folder), GONE_TIMEOUT):
        problems.append("the folder %s is still there" % run.folder)
    left = shared_memory_of(owners) - before
    if left:
        problems.append("shared memory segments left: " + ", ".join(sorted(left)))
    return problems


def main():
    helper, launcher = sys.argv[1], sys.argv[2]
    owners = {os.getuid()}
    try:
        import pwd
        owners.add(pwd.getpwnam("postgres").pw_uid)
    except (ImportError, KeyError):
        pass
    cases = [(name, ":", end, ends, True) for name, end, ends in CASES]
    if subprocess.run([launcher, "--probe"]).returncode == 0:
        # The server stopped and started again from inside a PID namespace
        # (pg_ctl there could not signal it): it runs on after the namespace
        # has ended, still the helper's to stop.
        cases.append(("a server restarted from a PID namespace that has ended",
                      '%s sh -c \'"$VELKSN_PG_CTL" stop && "$VELKSN_PG_CTL" start\'' % launcher,
                      helper_term, True, True))
    failures = 0
    for name, prepare, end, command_ends, server_runs in cases:
        before = shared_memory_of(owners)
        with tempfile.TemporaryDirectory(prefix="velk-pg-test-") as work:
            run = Run(helper, work, prepare)
            problems = []
            if not run.started():
                problems.append("the helper did not start its server")
                os.killpg(run.proc.pid, signal.SIGKILL)
            else:
                if server_runs and not processes_of(run.folder + "/data"):
                    problems.append("the check sees no process of the cluster while it runs")
                end(run)
                try:
                    run.proc.wait(timeout=GONE_TIMEOUT)
                except subprocess.TimeoutExpired:
                    problems.append("the helper did not end")
                    os.killpg(run.proc.pid, signal.SIGKILL)
                    run.proc.wait()
                problems += check_gone(run, owners, before)
                if command_ends and run.command_runs():
                    problems.append("the command still runs")
                if run.command_runs():
                    os.kill(run.command, signal.SIGKILL)
            print("%s: %s" % ("ok  " if not problems else "FAIL", name), flush=True)
            for p in problems:
                print("      " + p)
            failures += 1 if problems else 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
