"""Children of the wine tests whose output is read line by line as it
comes, with bounded waits (station_under_wine.py, msi_under_wine.py)."""

import os
import queue
import subprocess
import sys
import threading
import time


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Lines:
    """A process's output read line by line on a thread of its own."""

    def __init__(self, stream, name):
        self.queue = queue.Queue()
        self.seen = []
        self.name = name
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            self.queue.put(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self.queue.put(None)

    def next(self, deadline):
        """The next line; None at the end of output or at the deadline."""
        try:
            line = self.queue.get(timeout=max(0.0, deadline - time.monotonic()))
        except queue.Empty:
            return None
        if line is not None:
            self.seen.append(line)
            if os.environ.get("VELKSN_TEST_VERBOSE"):
                log("  %s: %s" % (self.name, line))
        return line

    def wait_for(self, prefix, timeout, on_line=None):
        """Reads up to the first line starting with prefix; False at the end
        of output or after timeout seconds. on_line sees every line read."""
        deadline = time.monotonic() + timeout
        while True:
            line = self.next(deadline)
            if line is None:
                return None
            if on_line:
                on_line(line)
            if line.startswith(prefix):
                return line

    def drain(self, timeout):
        deadline = time.monotonic() + timeout
        while self.next(deadline) is not None:
            pass

    def taken(self):
        """Every line so far, what is read but not yet taken included."""
        while True:
            try:
                line = self.queue.get_nowait()
            except queue.Empty:
                return self.seen
            if line is not None:
                self.seen.append(line)


class Process:
    """A child with its standard input kept open and its output read."""

    def __init__(self, argv, name, **kwargs):
        self.name = name
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, **kwargs)
        self.out = Lines(self.proc.stdout, name)
        self.err = Lines(self.proc.stderr, name + " (errors)")

    def send(self, line):
        try:
            self.proc.stdin.write((line + "\n").encode("utf-8"))
            self.proc.stdin.flush()
        except OSError:
            pass

    def wait(self, timeout):
        """The exit code; None after killing it when it did not end in time."""
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            return None
        self.out.drain(5)
        self.err.drain(5)
        return code

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def transcript(self):
        return "\n".join(["%s output:" % self.name] + ["  " + l for l in self.out.seen] +
                         ["%s error output:" % self.name] + ["  " + l for l in self.err.taken()])
