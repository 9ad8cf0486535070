#!/usr/bin/env python3
"""Builds the Debian package, runs lintian on it, and checks what it holds.

    check_deb.py BUILD_FOLDER SOURCE_FOLDER CPACK [LAUNCHER...]

The package is made with CPack from the build folder into a temporary
folder, judged by lintian (no error, no warning), unpacked with dpkg-deb -x
into a temporary root, and its layout checked there; then the programs are
started through their links in usr/bin of that root (LAUNCHER, when given,
runs the station in a PID namespace of its own). Last, as the system's
unprivileged user "nobody" (when the check runs as root), the installed
station burns a simulated unit from its user's station folder while its
program folder is read-only and stays unchanged; then dpkg installs the
package into an empty root folder of its own (dpkg --root, the maintainer
scripts run with DPKG_ROOT set), installs it again over itself (an
upgrade), and removes it: the programs go, the operator's station folder
stays as it was. Exit status 77 (skipped)
when cpack, dpkg-deb or lintian is missing.
"""
import gzip
import os
import pwd
import queue
import shutil
import subprocess
import sys
import tempfile
import threading

SKIPPED = 77
PROGRAMS = ["VelkSN", "velk-devsim", "imgweld", "velk-line"]
COMPONENTS = ["modhive.so", "eZub.so", "Dskap.so", "Dskap_ex.so"]
PAGES = PROGRAMS + ["velksn-udev-rules"]
ENGLISH_TEXTS = "examples/english/velksn.lan"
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
    # The English texts an operator copies into a station folder.
    check.that(os.path.isfile(os.path.join(program, ENGLISH_TEXTS)),
               f"/usr/lib/velksn/{ENGLISH_TEXTS} missing")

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
    check.that(rules.returncode == 0 and 'ENV{PRODUCT}=="1234/abcd/*"' in rules.stdout,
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


def snapshot(folder):
    """Every file under folder with its size and modification time."""
    seen = {}
    for top, _dirs, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            st = os.lstat(path)
            seen[os.path.relpath(path, folder)] = (st.st_size, st.st_mtime_ns)
    return seen


class Lines:
    """A child's standard output, line by line, waited for with a bound."""

    def __init__(self, stream):
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def wait_for(self, text, seconds):
        """True once a line holding text arrived, False at the bound or the end."""
        try:
            while True:
                line = self.lines.get(timeout=seconds)
                if line is None:
                    return False
                self.seen.append(line)
                if text in line:
                    return True
        except queue.Empty:
            return False


def check_burn_as_operator(work, root, launcher, check):
    """The installed station as an operator without rights over the system:
    its station folder is made in the user's data folder from the sample
    beside the program, a simulated unit is burned, and nothing is written
    in the (read-only) program folder."""
    if os.geteuid() != 0 or not shutil.which("runuser"):
        print("note: not root: the burn as an unprivileged operator is left out")
        return None
    try:
        operator = pwd.getpwnam("nobody")
    except KeyError:
        print("note: no user nobody: the burn as an unprivileged operator is left out")
        return None
    for folder in [work, root]:
        os.chmod(folder, 0o755)
    home = os.path.join(work, "operator")
    sim = os.path.join(home, "sim")
    os.makedirs(sim, mode=0o700)
    for folder in [home, sim]:
        os.chown(folder, operator.pw_uid, operator.pw_gid)
    program = os.path.join(root, "usr/lib/velksn")
    for top, dirs, names in os.walk(program):
        for name in dirs + names:
            path = os.path.join(top, name)
            os.chmod(path, os.stat(path).st_mode & ~0o222)
    os.chmod(program, 0o555)
    before = snapshot(program)
    bin_dir = os.path.join(root, "usr/bin")
    as_operator = ["runuser", "-u", "nobody", "--", "env", "-u", "DISPLAY", "-u",
                   "WAYLAND_DISPLAY", "-u", "XDG_DATA_HOME", "-u", "VELKSN_STATION_DIR",
                   "HOME=" + home, "VELKSN_SIM_DIR=" + sim]
    station = subprocess.Popen(launcher + as_operator + [os.path.join(bin_dir, "VelkSN"),
                                                         "--headless", "--simulate"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, cwd=home)
    out = Lines(station.stdout)
    devsim = None
    try:
        if check.that(out.wait_for("ready ", 120), "the installed station never got ready"):
            devsim = subprocess.Popen(as_operator + [os.path.join(bin_dir, "velk-devsim"),
                                                     "--scenario", "1"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if check.that(out.wait_for("log text replace", 120),
                          "the installed station never saw the simulated unit"):
                station.stdin.write("burn\n")
                station.stdin.flush()
                check.that(out.wait_for("SN:SN000001", 120),
                           "the installed station did not burn SN000001")
        station.stdin.write("close\n")
        station.stdin.flush()
        check.that(station.wait(timeout=120) == 0,
                   f"the installed station closed with {station.returncode}")
    finally:
        if station.poll() is None:
            station.kill()
            station.wait()
        if devsim is not None:
            devsim.terminate()
            devsim.wait(timeout=60)
    if check.failures:
        print("\n".join(out.seen))
        return None
    station_dir = os.path.join(home, ".local/share/velksn")
    with open(os.path.join(station_dir, "velkids.ini"), encoding="utf-8") as ini:
        setup = ini.read()
    check.that("ids/serials-utf8.ids,1" in setup,
               "the station folder's velkids.ini did not move past the burned value:\n" + setup)
    check.that(os.stat(station_dir).st_uid == operator.pw_uid and
               (os.stat(station_dir).st_mode & 0o777) == 0o700,
               "the station folder is not the operator's own, mode 0700")
    found = run(launcher + as_operator + [os.path.join(bin_dir, "VelkSN"), "--journal-find",
                                          "SN000001"], cwd=home)
    check.that(found.returncode == 0 and "burned" in found.stdout,
               f"--journal-find SN000001 in the station folder: {found.returncode}\n"
               f"{found.stdout}{found.stderr}")
    check.that(snapshot(program) == before, "the program folder changed while the station ran")
    return station_dir


def check_install_and_remove(work, deb, station_dir, check):
    """dpkg installs, upgrades and removes the package in a root of its own;
    none of it touches the station folder the operator's burn made."""
    if os.geteuid() != 0 or station_dir is None or not os.path.isdir(station_dir):
        print("note: no station folder to keep: install and removal are left out")
        return
    root = os.path.join(work, "dpkg-root")
    for folder in ["var/lib/dpkg/updates", "var/lib/dpkg/info"]:
        os.makedirs(os.path.join(root, folder))
    open(os.path.join(root, "var/lib/dpkg/status"), "w").close()
    # The root holds no other package: the dependencies are not there, and
    # the maintainer scripts run on this machine with DPKG_ROOT set.
    dpkg = ["dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless",
            "--log=/dev/null"]
    before = snapshot(station_dir)
    for step in ["install", "upgrade"]:
        done = run(dpkg + ["-i", deb])
        check.that(done.returncode == 0, f"dpkg {step}: {done.returncode}\n{done.stdout}{done.stderr}")
    check.that(os.path.isfile(os.path.join(root, "usr/lib/velksn/VelkSN")) and
               os.path.islink(os.path.join(root, "usr/bin/VelkSN")),
               "dpkg --root did not install the programs")
    removed = run(dpkg + ["--purge", "velksn"])
    check.that(removed.returncode == 0, f"dpkg --purge: {removed.returncode}\n{removed.stderr}")
    check.that(not os.path.exists(os.path.join(root, "usr/lib/velksn")) and
               not os.path.lexists(os.path.join(root, "usr/bin/VelkSN")),
               "the programs are still there after the package was removed")
    # Purged, the package leaves no trace: no file of its own, and dpkg
    # keeps no record of it (not even its configuration files).
    left = []
    for folder, _, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == "var/lib/dpkg" or rel.startswith("var/lib/dpkg/"):
            continue
        left += [os.path.join(rel, f) for f in files]
    check.that(not left, f"the purged package left {left}")
    status = run(dpkg + ["-s", "velksn"])
    check.that(status.returncode != 0, f"dpkg still knows the purged package:\n{status.stdout}")
    leftovers = [f for f in os.listdir(os.path.join(root, "var/lib/dpkg/info"))
                 if f.startswith("velksn.")]
    check.that(not leftovers, f"dpkg keeps {leftovers} of the purged package")
    check.that(snapshot(station_dir) == before,
               "installing, upgrading or removing the package changed the station folder")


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
        station_dir = check_burn_as_operator(work, root, launcher, check)
        check_install_and_remove(work, deb, station_dir, check)
    for f in check.failures:
        print("FAIL:", f)
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
