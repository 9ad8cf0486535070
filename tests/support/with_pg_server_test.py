#!/usr/bin/env python3
"""tests/support/with-pg-server leaves nothing behind, however it ends.

Each case runs the helper around a command that records its cluster's
folder and sleeps, ends it one way (among them the way ctest ends a test
that overruns its time), and then waits for every process of the cluster
(the server's processes work in its data folder; the guard names the
folder), the folder itself and the server's shared memory to be gone.

    with_pg_server_test.py PATH-TO-with-pg-server PATH-TO-own-pid-namespace
"""

import os
import shutil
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
    """Live processes that work in folder or name it on their command line,
    as "PID COMMAND LINE"."""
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


def shared_memory(owner_uids):
    """SysV segments nobody is attached to, by owner: what a killed server
    leaves."""
    segments = set()
    try:
        with open("/proc/sysvipc/shm") as f:
            next(f)
            for line in f:
                fields = line.split()  # key shmid perms size cpid lpid nattch uid ...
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
    """The helper around a command (after the programs of wrap) that runs
    prepare, writes its cluster's folder and sleeps, as a program in the
    work folder so that it can be found from any namespace."""

    def __init__(self, helper, work, wrap, prepare):
        self.folder_file = os.path.join(work, "folder")
        self.sleeper = os.path.join(work, "sleeper")
        shutil.copy("/bin/sleep", self.sleeper)
        script = '%s && echo "$PGHOST" > "$1" && exec "$2" 600' % prepare
        self.proc = subprocess.Popen(
            [helper] + wrap + ["sh", "-c", script, "command", self.folder_file, self.sleeper],
            stdin=subprocess.DEVNULL, start_new_session=True)
        self.folder = None

    def started(self):
        def ready():
            return os.path.exists(self.folder_file) and os.path.getsize(self.folder_file) > 0
        if not wait_for(lambda: (ready() and self.commands()) or self.proc.poll() is not None,
                        STARTUP_TIMEOUT) or not ready():
            return False
        with open(self.folder_file) as f:
            self.folder = f.read().strip()
        return True

    def commands(self):
        """The command's process ids, once it sleeps."""
        return [int(p.split()[0]) for p in processes_of(self.sleeper)]


def helper_term(run):
    os.kill(run.proc.pid, signal.SIGTERM)


def command_crash(run):
    for pid in run.commands():
        os.kill(pid, signal.SIGSEGV)


# name, how the helper ends, whether the command must end with it, and
# (in_namespace) whether the command runs in a PID namespace of its own.
CASES = [
    ("ctest's time-out: SIGKILL to the helper and everything below it",
     lambda run: kill_tree(run.proc.pid), True, False),
    ("SIGKILL to the helper alone", lambda run: os.kill(run.proc.pid, signal.SIGKILL), False,
     False),
    ("SIGKILL to the process group", lambda run: os.killpg(run.proc.pid, signal.SIGKILL), True,
     False),
    ("SIGTERM to the helper alone", helper_term, True, False),
    ("SIGINT to the process group (Ctrl-C)",
     lambda run: os.killpg(run.proc.pid, signal.SIGINT), True, False),
    ("the command crashes", command_crash, True, False),
    ("ctest's time-out, the command in a PID namespace",
     lambda run: kill_tree(run.proc.pid), True, True),
    ("SIGTERM to the helper alone, the command in a PID namespace", helper_term, True, True),
]


def main():
    helper, launcher = sys.argv[1], sys.argv[2]
    owners = {os.getuid()}
    try:
        import pwd
        owners.add(pwd.getpwnam("postgres").pw_uid)
    except (ImportError, KeyError):
        pass
    namespaces = subprocess.run([launcher, "--probe"]).returncode == 0
    cases = [(name, ":", end, ends, ns) for name, end, ends, ns in CASES if namespaces or not ns]
    if namespaces:
        # pg_ctl in a PID namespace cannot signal the server; VELKSN_PG_CTL
        # can, and the server it starts again outlives the namespace, still
        # the helper's to stop.
        cases.append(("a server stopped and started again from a PID namespace that has ended",
                      '%s sh -c \'"$VELKSN_PG_CTL" stop && "$VELKSN_PG_CTL" start\'' % launcher,
                      helper_term, True, False))
    failures = 0
    for name, prepare, end, command_ends, in_namespace in cases:
        before = shared_memory(owners)
        with tempfile.TemporaryDirectory(prefix="velk-pg-test-") as work:
            run = Run(helper, work, [launcher] if in_namespace else [], prepare)
            problems = []
            if not run.started():
                problems.append("the helper did not start its server")
                os.killpg(run.proc.pid, signal.SIGKILL)
            else:
                if not processes_of(run.folder + "/data"):
                    problems.append("the check sees no server process while it runs")
                end(run)
                try:
                    run.proc.wait(timeout=GONE_TIMEOUT)
                except subprocess.TimeoutExpired:
                    problems.append("the helper did not end")
                    os.killpg(run.proc.pid, signal.SIGKILL)
                    run.proc.wait()
                if not wait_for(lambda: not processes_of(run.folder), GONE_TIMEOUT):
                    problems.append("still running: " + "; ".join(processes_of(run.folder)))
                if not wait_for(lambda: not os.path.exists(run.folder), GONE_TIMEOUT):
                    problems.append("the folder %s is still there" % run.folder)
                left = shared_memory(owners) - before
                if left:
                    problems.append("shared memory left: " + ", ".join(sorted(left)))
                if command_ends and not wait_for(lambda: not run.commands(), 5):
                    problems.append("the command still runs")
            for pid in run.commands():  # the helper killed alone leaves it
                os.kill(pid, signal.SIGKILL)
            print("%s: %s" % ("ok  " if not problems else "FAIL", name), flush=True)
            for p in problems:
                print("      " + p, flush=True)
            failures += 1 if problems else 0
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
