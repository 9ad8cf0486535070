#!/usr/bin/env python3
"""Checks what tools/run-station and tools/test-all ask apt-get to install.

    check_install_lists.py SOURCE_ROOT

Each command runs with an apt-get (and a sudo) of this test's first on its
PATH: it records the packages it is asked for and refuses the install, so
the command stops there. The run command must ask for what building and
running the station needs and for none of the test packages; the test
command for everything; --help or an unknown option asks for nothing.
"""
import os
import subprocess
import sys
import tempfile

# What building and running the station needs: build tools, Qt, libusb,
# SQLite, libpq, the libraries of velk-line and of labels.
RUNNING = ["build-essential", "cmake", "ninja-build", "qt6-base-dev", "libusb-1.0-0-dev",
           "libudev-dev", "libsqlite3-dev", "libpq-dev", "libcpp-httplib-dev", "libzint-dev"]
# What only the tests need (mtools and fsck.fat judge images, git lists the
# sources for the format check); the run command installs none of them.
TESTING = ["wine", "wine64", "g++-mingw-w64-x86-64-posix", "libreoffice-calc-nogui", "clang",
           "postgresql", "libgtest-dev", "umockdev", "xvfb", "wixl", "lintian", "mtools",
           "dosfstools", "git"]

FAKE_APT = """#!/bin/sh
if [ "$1" = install ]; then
  shift
  for word in "$@"; do
    case "$word" in -*) ;; *) echo "$word" >>"$APT_LOG" ;; esac
  done
  exit 100
fi
exit 0
"""
FAKE_SUDO = '#!/bin/sh\nexec "$@"\n'


def run_with_fake_apt(root, command):
    """Runs command with the stand-in apt-get: its exit status and the
    packages it asked to install (None when it asked for none)."""
    with tempfile.TemporaryDirectory() as work:
        for name, text in (("apt-get", FAKE_APT), ("sudo", FAKE_SUDO)):
            path = os.path.join(work, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        log = os.path.join(work, "apt.log")
        env = dict(os.environ, PATH=work + os.pathsep + os.environ["PATH"], APT_LOG=log)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        run = subprocess.run(command, cwd=root, env=env, capture_output=True, text=True,
                             timeout=120, stdin=subprocess.DEVNULL)
        if not os.path.exists(log):
            return run.returncode, None
        with open(log) as f:
            return run.returncode, set(f.read().split())


def asked_for(root, command):
    """The packages command asks apt-get to install."""
    status, packages = run_with_fake_apt(root, command)
    if status == 0:
        raise SystemExit(f"{command[0]}: went on after the refused install")
    if packages is None:
        raise SystemExit(f"{command[0]}: asked apt-get for nothing")
    return packages


def main():
    root = sys.argv[1]
    failures = []
    run = asked_for(root, [os.path.join(root, "tools", "run-station"), "--headless"])
    test = asked_for(root, [os.path.join(root, "tools", "test-all")])
    for package in RUNNING:
        if package not in run:
            failures.append(f"tools/run-station does not install {package}")
    for package in TESTING:
        if package in run:
            failures.append(f"tools/run-station installs the test package {package}")
    for package in RUNNING + TESTING:
        if package not in test:
            failures.append(f"tools/test-all does not install {package}")
    if not run <= test:
        failures.append(f"tools/test-all leaves out {', '.join(sorted(run - test))}")
    # Asking a command what it does, or mistyping an option, installs nothing.
    for tool in ("run-station", "test-all", "install-deps"):
        for argument, expected in (("--help", 0), ("--no-such-option", 2)):
            status, packages = run_with_fake_apt(root, [os.path.join(root, "tools", tool), argument])
            if status != expected or packages is not None:
                failures.append(f"tools/{tool} {argument}: exit status {status} (not {expected}), "
                                f"{len(packages or [])} packages asked for")
    for f in failures:
        print(f)
    if not failures:
        print(f"run-station installs {len(run)} packages, test-all {len(test)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
