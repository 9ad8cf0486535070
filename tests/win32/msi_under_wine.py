#!/usr/bin/env python3
"""The Windows installer, made by packaging/windows/make-msi from the
cross-build's program folder, judged by msitools and installed under wine in
a wine prefix of its own:

  - its tables: every program and component in the program folder under
    ProgramFiles64Folder\\VelkSN, the sample setups in examples\\ with their
    sub-folders, nothing the tests build, a Start-menu shortcut to
    VelkSN.exe, a per-machine install, the fixed upgrade code;
  - msiexec /i installs the files where the tables say, and the shortcut;
  - the installed VelkSN.exe starts headless, says "ready", makes its
    station folder %LOCALAPPDATA%\\VelkSN from the list-file sample, and
    ends with 0 on "close"; with a simulator (--devsim), a second start
    burns one unit it serves over loopback TCP;
  - every component is 64-bit (ICE80), each program's File row has the
    file version its version information says, and the upgrade includes
    the version being installed;
  - the same version built again (a new product code) replaces the
    installed one rather than being installed beside it (one product
    registered);
  - the next version's installer replaces it (one product registered);
  - msiexec /x removes the program folder and the shortcut, and leaves the
    station folder as it was.

Exit status 0 when every check holds, 1 otherwise (each problem printed),
77 when wixl or msiinfo is missing.
"""

import argparse
import hashlib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from line_processes import Process, log

COMMAND_TIMEOUT = 240
START_TIMEOUT = 90
UNIT_TIMEOUT = 120
UPGRADE_CODE = "{6F3B2D1E-8A47-4C59-9E0B-3D7A21C4F5B8}"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PROGRAMS = ["VelkSN.exe", "velk-devsim.exe", "imgweld.exe",
            "modhive.dll", "eZub.dll", "Dskap.dll", "Dskap_ex.dll"]

problems = []
WINDRES = ["x86_64-w64-mingw32-windres"]  # --windres


def problem(text):
    problems.append(text)
    log("PROBLEM: " + text)


def run(argv, env=None, timeout=COMMAND_TIMEOUT):
    """Runs a command: (exit status, output); status None when it did not end."""
    try:
        done = subprocess.run(argv, env=env, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, ""
    return done.returncode, done.stdout.decode("utf-8", "replace") + \
        done.stderr.decode("utf-8", "replace")


def table(msi, name):
    """The rows of one table of the installer, as lists of columns."""
    code, out = run(["msiinfo", "export", msi, name])
    if code != 0:
        problem("msiinfo export %s failed: %s" % (name, out))
        return []
    # The first three lines are the columns' names, types and the keys.
    return [line.split("\t") for line in out.splitlines()[3:] if "\t" in line]


def expected_files(program_dir, examples):
    """The installed tree: relative paths with "/" between folders."""
    files = {name for name in PROGRAMS if os.path.isfile(os.path.join(program_dir, name))}
    for root, _, names in os.walk(examples):
        for name in names:
            rel = os.path.relpath(os.path.join(root, name), examples)
            files.add("examples/" + rel.replace(os.sep, "/"))
    return files


def check_tables(msi, program_dir, examples):
    code, out = run(["msiinfo", "tables", msi])
    tables = set(out.split())
    for name in ("File", "Component", "Directory", "Shortcut", "Upgrade", "FeatureComponents"):
        if name not in tables:
            problem("the installer has no %s table" % name)
    # Each directory's path from TARGETDIR.
    parents = {row[0]: (row[1], row[2].split("|")[-1]) for row in table(msi, "Directory")}

    def path_of(directory):
        parts = []
        while directory in parents and directory != "TARGETDIR":
            parent, name = parents[directory]
            parts.append(directory if name == "." else name)
            directory = parent
        return "/".join(reversed(parts))

    if path_of("INSTALLDIR") != "ProgramFiles64Folder/VelkSN":
        problem("the program folder is %r, not ProgramFiles64Folder/VelkSN"
                % path_of("INSTALLDIR"))
    components = {row[0]: row for row in table(msi, "Component")}
    files = set()
    for row in table(msi, "File"):
        comp = components.get(row[1])
        if comp is None:
            problem("file %s has no component" % row[0])
            continue
        if comp[5] != row[0]:
            problem("component %s is not kept by its file" % comp[0])
        where = path_of(comp[2])[len("ProgramFiles64Folder/VelkSN"):].lstrip("/")
        files.add((where + "/" if where else "") + row[2].split("|")[-1])
    want = expected_files(program_dir, examples)
    for name in sorted(want - files):
        problem("the installer lacks %s" % name)
    for name in sorted(files - want):
        problem("the installer holds %s, which is not the station's" % name)
    shortcuts = table(msi, "Shortcut")
    if not any(r[1] == "ProgramMenuFolder" and r[4] in ("[INSTALLDIR]VelkSN.exe",
                                                        "[#f_VelkSN.exe]") for r in shortcuts):
        problem("no Start-menu shortcut to VelkSN.exe: %r" % shortcuts)
    if not any(r[0] == UPGRADE_CODE for r in table(msi, "Upgrade")):
        problem("the Upgrade table lacks the upgrade code %s" % UPGRADE_CODE)
    for row in table(msi, "Component"):
        if int(row[3]) & 0x100 == 0:
            problem("component %s is not a 64-bit one (attributes %s)" % (row[0], row[3]))
    versions = {row[2].split("|")[-1]: row[4] for row in table(msi, "File")}
    for name in PROGRAMS:
        if name in versions and versions[name] != built_version(os.path.join(program_dir, name)):
            problem("%s's File row has version %r, the file %r"
                    % (name, versions[name], built_version(os.path.join(program_dir, name))))
    upgrades = [r for r in table(msi, "Upgrade") if r[6] == "WIX_UPGRADE_DETECTED"]
    if len(upgrades) != 1 or int(upgrades[0][4]) & 0x200 == 0:
        problem("the upgrade does not include the version installed: %r" % upgrades)
    properties = {r[0]: r[1] for r in table(msi, "Property")}
    if properties.get("UpgradeCode") != UPGRADE_CODE:
        problem("upgrade code %r" % properties.get("UpgradeCode"))
    if properties.get("ALLUSERS") != "1":
        problem("not a per-machine install (ALLUSERS %r)" % properties.get("ALLUSERS"))
    return properties.get("ProductCode")


def digest(folder):
    """Every file of a folder and its contents' hash."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return found


def station_folders(prefix):
    users = os.path.join(prefix, "drive_c", "users")
    return [os.path.join(users, u, "AppData", "Local", "VelkSN") for u in os.listdir(users)
            if os.path.isdir(os.path.join(users, u, "AppData", "Local", "VelkSN"))]


def shortcuts(prefix):
    found = []
    for root, _, names in os.walk(os.path.join(prefix, "drive_c")):
        if "Start Menu" in root:
            found += [os.path.join(root, n) for n in names if n.lower() == "velksn.lnk"]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("--make-msi", required=True)
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--devsim", default="")
    parser.add_argument("--windres", default="x86_64-w64-mingw32-windres")
    args = parser.parse_args()
    WINDRES[0] = args.windres
    for tool in ("wixl", "msiinfo", "msibuild"):
        if shutil.which(tool) is None:
            log("skipped: no %s (apt-get install wixl msitools)" % tool)
            return 77
    work = tempfile.mkdtemp(prefix="velk-msi-")
    try:
        check(args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if problems:
        log("%d problem(s)" % len(problems))
        return 1
    log("ok")
    return 0


def built_version(path):
    """The file version the build gave a program, as windres reads it."""
    code, out = run([WINDRES[0], "-i", path, "-O", "rc"])
    match = re.search(r"FILEVERSION (\d+), (\d+), (\d+), (\d+)", out)
    return ".".join(match.groups()) if code == 0 and match else None


def registered_products(wine, env):
    code, out = run(wine + ["reg", "query", UNINSTALL_KEY], env=env)
    return set(re.findall(r"\{[0-9A-F-]{36}\}", out.upper()))


def check(args, work):
    prefix = os.path.join(work, "wine")
    env = dict(os.environ, VELKSN_WINEPREFIX=prefix)
    env.pop("VELKSN_STATION_DIR", None)
    wine = [args.wine_run]

    # This version's installer, and the next one's for the upgrade.
    major, minor, patch = (int(x) for x in args.version.split("."))
    next_version = "%d.%d.%d" % (major, minor, patch + 1)
    msis = {}
    rebuilt = args.version + "-rebuilt"
    for name in (args.version, rebuilt, next_version):
        msi = os.path.join(work, "VelkSN-%s-x64.msi" % name)
        # The rebuilt one goes through the signing hook, with a signer that
        # only notes what it was given.
        signed = os.path.join(work, "signed.txt")
        sign = {"VELKSN_SIGN_COMMAND": "sh -c 'echo \"$0\" >> %s'" % signed} \
            if name == rebuilt else {}
        version = name.split("-")[0]
        code, out = run([args.make_msi, args.program_dir, args.examples, version, msi],
                        env=dict(os.environ, **sign))
        if code != 0 or not os.path.isfile(msi):
            problem("make-msi %s failed: %s" % (name, out))
            return
        msis[name] = msi
    product = check_tables(msis[args.version], args.program_dir, args.examples)
    with open(os.path.join(work, "signed.txt"), encoding="utf-8") as f:
        signed = sorted(os.path.basename(line.strip()) for line in f)
    want_signed = sorted(expected_files(args.program_dir, args.examples) & set(PROGRAMS))
    if signed != sorted(want_signed + [os.path.basename(msis[rebuilt])]):
        problem("the signing hook was given %s" % signed)
    rebuilt_product = check_tables(msis[rebuilt], args.program_dir, args.examples)
    next_product = check_tables(msis[next_version], args.program_dir, args.examples)
    if len({product, rebuilt_product, next_product}) != 3:
        problem("installers share a product code: %s %s %s"
                % (product, rebuilt_product, next_product))
    if problems:
        return

    code, out = run(wine + ["msiexec", "/i", "Z:" + msis[args.version], "/qn"], env=env)
    if code != 0:
        problem("msiexec /i ended with %s: %s" % (code, out))
        return
    installed = os.path.join(prefix, "drive_c", "Program Files", "VelkSN")
    want = expected_files(args.program_dir, args.examples)
    have = {p.replace(os.sep, "/") for p in digest(installed)}
    if have != want:
        problem("installed %s, not %s" % (sorted(have), sorted(want)))
    # The English texts an operator copies into a station folder.
    if "examples/english/velksn.lan" not in have:
        problem("no examples\\english\\velksn.lan installed")
    with open(os.path.join(installed, "VelkSN.exe"), "rb") as a, \
            open(os.path.join(args.program_dir, "VelkSN.exe"), "rb") as b:
        if a.read() != b.read():
            problem("the installed VelkSN.exe is not the build's")
    if not shortcuts(prefix):
        problem("no VelkSN shortcut in the Start menu")
    log("installed %d files and %s" % (len(have), shortcuts(prefix)))

    # The first start makes the station folder from the list-file sample.
    station_exe = os.path.join(installed, "VelkSN.exe")
    station = Process(wine + [station_exe, "--headless"], "station", env=env)
    if station.out.wait_for("ready ", START_TIMEOUT) is None:
        problem("the installed station did not become ready: %r" % station.out.seen)
    station.send("close")
    code = station.wait(START_TIMEOUT)
    if code != 0:
        problem("the installed station ended with %s on close: %r" % (code, station.out.seen))
    folders = station_folders(prefix)
    if len(folders) != 1 or not os.path.isfile(os.path.join(folders[0], "velkids.ini")):
        problem("no station folder %%LOCALAPPDATA%%\\VelkSN with velkids.ini: %r" % folders)
        return
    folder = folders[0]
    log("station folder %s: %s" % (folder, sorted(digest(folder))))

    if args.devsim:
        burn_one(args, wine, station_exe, env, folder, work)

    # The same version built again replaces this one: one entry.
    code, out = run(wine + ["msiexec", "/i", "Z:" + msis[rebuilt], "/qn"], env=env)
    if code != 0:
        problem("msiexec /i of the rebuilt %s ended with %s: %s" % (args.version, code, out))
    ours = registered_products(wine, env) & {product, rebuilt_product, next_product}
    if ours != {rebuilt_product}:
        problem("after the same version again: products %s (old %s, rebuilt %s)"
                % (sorted(ours), product, rebuilt_product))
    log("the rebuilt %s replaced the installed one: %s" % (args.version, sorted(ours)))

    # The next version replaces this one.
    code, out = run(wine + ["msiexec", "/i", "Z:" + msis[next_version], "/qn"], env=env)
    if code != 0:
        problem("msiexec /i of %s ended with %s: %s" % (next_version, code, out))
    ours = registered_products(wine, env) & {product, rebuilt_product, next_product}
    if ours != {next_product}:
        problem("after the upgrade: products %s (rebuilt %s, new %s)"
                % (sorted(ours), rebuilt_product, next_product))

    kept = digest(folder)
    code, out = run(wine + ["msiexec", "/x", "Z:" + msis[next_version], "/qn"], env=env)
    if code != 0:
        problem("msiexec /x ended with %s: %s" % (code, out))
    left = digest(installed) if os.path.isdir(installed) else {}
    if left:
        problem("the uninstall left %s" % sorted(left))
    if shortcuts(prefix):
        problem("the uninstall left the shortcut %s" % shortcuts(prefix))
    if digest(folder) != kept:
        problem("the uninstall changed the station folder: %s" % sorted(digest(folder)))
    log("uninstalled; station folder kept: %s" % sorted(kept))


def burn_one(args, wine, station_exe, env, folder, work):
    """The installed station, started again in its station folder with
    automatic operation on, burns one unit the simulator serves."""
    ini = os.path.join(folder, "velkids.ini")
    with open(ini, "rb") as f:
        text = f.read()
    with open(ini, "wb") as f:
        f.write(text.replace(b"autoop=0", b"autoop=1"))
    sim_dir = os.path.join(work, "sim")
    os.makedirs(sim_dir, mode=0o700)
    env = dict(env, VELKSN_SIM_DIR=sim_dir)
    station = Process(wine + [station_exe, "--headless", "--simulate"], "station", env=env)
    if station.out.wait_for("ready ", START_TIMEOUT) is None:
        problem("the station did not become ready for the simulator: %r" % station.out.seen)
        station.send("close")
        station.wait(START_TIMEOUT)
        return
    sim = Process(shlex.split(args.devsim) + ["--dir", sim_dir, "--tcp", "--control",
                                              "--scenario", "1", "--interval", "0"],
                  "simulator", env=env)
    if station.out.wait_for("log green replace", UNIT_TIMEOUT) is None:
        problem("the installed station burned no unit: %r" % station.out.seen)
    if sim.wait(UNIT_TIMEOUT) != 0:
        problem("the simulator did not end after its unit")
    station.send("close")
    if station.wait(START_TIMEOUT) != 0:
        problem("the station did not end cleanly after the burn")
    log("burned one unit from the installed station")


if __name__ == "__main__":
    sys.exit(main())
