#!/usr/bin/env python3
"""What the Windows programs and components say of themselves, read off the
built files on the build machine: VelkSN.exe is a window program (GUI
subsystem) with icon 128, the other programs are console programs, and
every .exe and .dll of the program folder carries version information of
the project's version, file and product version alike.

  program_resources.py --program-dir DIR --version X.Y.Z --objdump OBJDUMP --windres WINDRES
"""

import argparse
import os
import re
import subprocess
import sys

PROGRAMS = ["VelkSN.exe", "imgweld.exe", "velk-devsim.exe",
            "modhive.dll", "eZub.dll", "Dskap.dll", "Dskap_ex.dll"]


def subsystem(objdump, path):
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    match = re.search(r"^Subsystem\s+\S+\s+\((.*)\)", out, re.M)
    return match.group(1) if match else None


def resources(windres, path):
    """The resources as windres writes them back as a resource script."""
    return subprocess.run([windres, "-i", path, "-O", "rc"], capture_output=True, text=True,
                          check=True).stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--objdump", required=True)
    parser.add_argument("--windres", required=True)
    args = parser.parse_args()
    major, minor, patch = args.version.split(".")
    failures = []

    def check(condition, what):
        print(("ok      " if condition else "FAILED  ") + what)
        if not condition:
            failures.append(what)

    for name in PROGRAMS:
        path = os.path.join(args.program_dir, name)
        if not os.path.exists(path):
            check(False, "%s is in the program folder" % name)
            continue
        rc = resources(args.windres, path)
        check(re.search(r"FILEVERSION %s, %s, %s, 0\b" % (major, minor, patch), rc) is not None,
              "%s: FILEVERSION %s" % (name, args.version))
        check(re.search(r"PRODUCTVERSION %s, %s, %s, 0\b" % (major, minor, patch), rc) is not None,
              "%s: PRODUCTVERSION %s" % (name, args.version))
        check('VALUE "FileVersion", "%s.0"' % args.version in rc,
              "%s: FileVersion text %s.0" % (name, args.version))
        check('VALUE "OriginalFilename", "%s"' % name in rc, "%s: OriginalFilename" % name)
        if name.endswith(".exe"):
            want = "Windows GUI" if name == "VelkSN.exe" else "Windows CUI"
            check(subsystem(args.objdump, path) == want, "%s: subsystem %s" % (name, want))
        if name == "VelkSN.exe":
            check(re.search(r"Type: group icon\s+Name: 128\.", rc) is not None,
                  "VelkSN.exe: icon 128")
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
