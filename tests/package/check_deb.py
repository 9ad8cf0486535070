#!/usr/bin/env python3
"""Builds the Debian package, runs lintian on it, and checks what it holds.

    check_deb.py BUILD_FOLDER SOURCE_FOLDER CPACK [LAUNCHER...]

The package is made with CPack from the build folder into a temporary
folder, judged by lintian (no error, no warning), unpacked with dpkg-deb -x
into a temporary root, and its layout checked there; then the programs are
started through their links in usr/bin of that root (LAUNCHER, when given,
runs the station in a PID namespace of its own). Exit status 77 (skipped)
when cpack, dpkg-deb or lintian is missing.
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
PROGRAMS = ["VelkSN", "velk-devsim", "imgweld"]
COMPONENTS = ["modhive.so", "eZub.so", "Dskap.so", "Dskap_ex.so"]
PAGES = PROGRAMS + ["velksn-udev-rules"]
FIELDS = ["Package", "Version", "Architecture", "Maintainer", "Section", "Priority",
          "Homepage", "Description", "Depends"]


class Check:
    def __init__(self):
        self.failures = []

    def that(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok


def run(args, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 600)
    return subprocess.run(args, **kw)


def make_package(build, cpack, out):
    made = run([cpack, "-G", "DEB", "-B", out, "--config",
                os.path.join(build, "CPackConfig.cmake")], cwd=build)
    if made.returncode != 0:
        print(made.stdout, made.stderr)
        return None
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    return os.path.join(out, debs[0]) if len(debs) == 1 else None


def check_control(deb, check):
    fields = {}
    for name in FIELDS:
        value = run(["dpkg-deb", "-f", deb, name]).stdout.strip()
        check.that(value, f"control field {name} is empty")
        fields[name] = value
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    expected = f"velksn_{fields['Version']}_{arch}.deb"
    check.that(os.path.basename(deb) == expected, f"package file {deb}, not {expected}")
    check.that("libc6" in fields["Depends"], "Depends names no libc6 (dpkg-shlibdeps)")
    control = tempfile.mkdtemp(dir=os.path.dirname(deb))
    run(["dpkg-deb", "-e", deb, control])
    postinst = os.path.join(control, "postinst")
    if check.that(os.path.isfile(postinst), "no postinst"):
        check.that(os.stat(postinst).st_mode & 0o777 == 0o755, "postinst is not 0755")
        check.that(run(["sh", "-n", postinst]).returncode == 0, "postinst is not valid sh")
    postrm = os.path.join(control, "postrm")
    if os.path.exists(postrm):
        with open(postrm, encoding="utf-8") as f:
            commands = [line for line in f if not line.lstrip().startswith("#")]
        check.that(not any("ldconfig" in line for line in commands),
                   "postrm runs ldconfig for the private plug-ins")


def check_lintian(deb, check):
    judged = run(["lintian", "--fail-on", "error,warning", deb])
    tags = [line for line in judged.stdout.splitlines() if line[:2] in ("E:", "W:")]
    if tags or judged.returncode != 0:
        check.that(False, "lintian:\n" + judged.stdout + judged.stderr)


def check_layout(root, source, check):
    program = os.path.join(root, "usr/lib/velksn")
    for name in PROGRAMS + COMPONENTS:
        path = os.path.join(program, name)
        check.that(os.path.isfile(path) and not os.path.islink(path),
                   f"/usr/lib/velksn/{name} missing")
    for name in PROGRAMS:
        check.that(os.access(os.path.join(program, name), os.X_OK),
                   f"/usr/lib/velksn/{name} is not executable")
        link = os.path.join(root, "usr/bin", name)
        check.that(os.path.islink(link) and os.readlink(link) == f"../lib/velksn/{name}",
                   f"/usr/bin/{name} is not a relative link to ../lib/velksn/{name}")
    rules = os.path.join(root, "usr/bin/velksn-udev-rules")
    check.that(os.access(rules, os.X_OK), "/usr/bin/velksn-udev-rules missing")

    # The sample setups, file for file as in the sources.
    def files(top):
        return sorted(os.path.relpath(os.path.join(d, f), top)
                      for d, _, fs in os.walk(top) for f in fs)
    check.that(files(os.path.join(program, "examples")) == files(os.path.join(source, "examples")),
               "/usr/lib/velksn/examples/ differs from examples/")

    for page in PAGES:
        path = os.path.join(root, f"usr/share/man/man1/{page}.1.gz")
        if check.that(os.path.isfile(path), f"no manual page for {page}"):
            with gzip.open(path, "rt", encoding="utf-8") as f:
                check.that(f.read().startswith(".TH "), f"{path} is not a page")
    for path in ["usr/share/doc/velksn/copyright", "usr/share/doc/velksn/changelog.gz",
                 "usr/share/applications/velksn.desktop",
                 "usr/share/icons/hicolor/scalable/apps/velksn.svg"]:
        check.that(os.path.isfile(os.path.join(root, path)), f"/{path} missing")
    desktop = os.path.join(root, "usr/share/applications/velksn.desktop")
    if shutil.which("desktop-file-validate") and os.path.isfile(desktop):
        valid = run(["desktop-file-validate", desktop])
        check.that(valid.returncode == 0 and not valid.stdout.strip(),
                   "desktop-file-validate:\n" + valid.stdout + valid.stderr)


def check_programs(root, launcher, check):
    """Starts the programs through their links, as a user on the PATH would."""
    bin_dir = os.path.join(root, "usr/bin")
    home = tempfile.mkdtemp(dir=root)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_RUNTIME_DIR=home, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    env.pop("VELKSN_SIMULATION", None)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    sim = run([os.path.join(bin_dir, "velk-devsim"), "--help"], env=env)
    check.that(sim.returncode == 0 and "Usage: velk-devsim" in sim.stdout,
               f"velk-devsim --help through its link: {sim.returncode} {sim.stderr}")
    rules = run([os.path.join(bin_dir, "velksn-udev-rules"), "1234:abcd"], env=env)
    check.that(rules.returncode == 0 and 'ATTR{idVendor}=="1234"' in rules.stdout,
               f"velksn-udev-rules 1234:abcd: {rules.returncode} {rules.stderr}")
    # The station loads modhive.so from its own folder: found only when it
    # takes that folder from the file the link leads to, not from usr/bin.
    station = run(launcher + [os.path.join(bin_dir, "VelkSN"), "--headless"], env=env,
                  input="close\n", timeout=120, cwd=home)
    check.that(station.returncode == 0 and any(
        line.startswith("ready ") for line in station.stdout.splitlines()),
        f"VelkSN --headless through its link: exit {station.returncode}\n"
        f"{station.stdout}{station.stderr}")
    check.that(sorted(os.listdir(bin_dir)) == sorted(PROGRAMS + ["velksn-udev-rules"]),
               f"usr/bin holds {sorted(os.listdir(bin_dir))} after the programs ran")


def main():
    build, source, cpack = sys.argv[1], sys.argv[2], sys.argv[3]
    launcher = sys.argv[4:]
    for tool in [cpack, "dpkg-deb", "dpkg", "lintian"]:
        if not shutil.which(tool):
            print(f"skipped: no {tool} here")
            return SKIPPED
    check = Check()
    with tempfile.TemporaryDirectory(prefix="velksn-deb.") as work:
        deb = make_package(build, cpack, work)
        if deb is None:
            print("cpack made no single .deb")
            return 1
        check_control(deb, check)
        check_lintian(deb, check)
        root = os.path.join(work, "root")
        run(["dpkg-deb", "-x", deb, root], check=True)
        check_layout(root, source, check)
        check_programs(root, launcher, check)
    for f in check.failures:
        print("FAIL:", f)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
