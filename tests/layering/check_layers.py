#!/usr/bin/env python3
"""Checks two rules over the station's sources and reports every break.

1. Operating-system headers (<unistd.h>, <sys/...>, <dlfcn.h>, ...) are
   included only under platform/<os>/: everything else reaches the system
   through platform/'s interfaces, so that a second operating system only
   adds a folder there. The transport plug-in's components/eZub/<os>/ is
   such a folder too: the plug-in is the project's per-system USB driver
   interface (libusb here, WinUSB on Windows), its C table is the plug-in
   boundary, and what lies behind that table is written once per system.
2. Includes run one way down the layers, in the order of ARCHITECTURE.md:
   app -> workflow -> record -> ids -> image -> ui -> device -> config ->
   wire -> platform. The window backends (ui/qt/, ui/headless/) sit beside
   app at the top. The simulator (sim/) uses wire/ and platform/ only.

Both rules have an allow-list below for what has not moved yet; each entry
says why it is there and what takes it off. An entry that no longer matches
a break is reported too, so the lists only shrink.

The tests, fuzz targets and benchmarks are harnesses for this machine and are
not checked. Usage: check_layers.py [SOURCE_ROOT]
"""

import os
import re
import sys

CHECKED_FOLDERS = ["app", "workflow", "record", "ids", "image", "ui", "device",
                   "config", "wire", "platform", "components", "sim"]

# Top first. A file may include headers of its own layer and of layers below.
LAYERS = ["app", "workflow", "record", "ids", "image", "ui", "device",
          "config", "wire", "platform"]

# Folders that rank as another layer than their first path component.
LAYER_OF_FOLDER = {
    "ui/qt": "app",        # a window backend, beside app
    "ui/headless": "app",  # a window backend, beside app
    "ui/win32": "app",     # a window backend, beside app
}

# Folders that are one system's by nature, like platform/<os>/: the Win32
# window is made of the system's own window functions.
SYSTEM_FOLDERS = ["ui/win32"]

OS_HEADER = re.compile(
    r"^(unistd|fcntl|dlfcn|poll|signal|spawn|dirent|termios|pthread|libudev|"
    r"libusb|iconv|langinfo|pwd|grp|syslog|semaphore|sched|ftw|glob|utime|"
    r"netdb|windows|winsock2|ws2tcpip|setupapi|winusb|xcb/xcb)\.h$"
    r"|^(sys|netinet|arpa|linux|X11|xcb)/")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# OS headers outside the OS folders that cannot move yet: (file, header): why.
OS_ALLOWED = {
}

# Includes from a lower layer to a higher one that cannot go yet:
# (file, included header): why.
UPWARD_ALLOWED = {
}


def layer_of(path):
    for folder, layer in LAYER_OF_FOLDER.items():
        if path.startswith(folder + "/"):
            return layer
    top = path.split("/", 1)[0]
    return top if top in LAYERS else None


# Folders whose subfolders each hold one operating system's code.
OS_FOLDER_PARENTS = [["platform"], ["components", "eZub"]]


def is_os_folder(path):
    if any(path.startswith(folder + "/") for folder in SYSTEM_FOLDERS):
        return True
    parts = path.split("/")
    for parent in OS_FOLDER_PARENTS:
        n = len(parent)
        if len(parts) >= n + 2 and parts[:n] == parent and parts[n] != "":
            return True
    return False


def sources(root):
    for folder in CHECKED_FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if name.endswith((".h", ".hpp", ".c", ".cpp")):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def check(root):
    problems = []
    seen_os, seen_up = set(), set()
    for rel, full in sources(root):
        with open(full, encoding="utf-8", errors="replace") as f:
            lines = f.readlines()
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, header = m.groups()
            where = f"{rel}:{number}"
            if kind == "<" and OS_HEADER.search(header) and not is_os_folder(rel):
                key = (rel, header)
                if key in OS_ALLOWED:
                    seen_os.add(key)
                else:
                    problems.append(f"{where}: operating-system header <{header}> outside the system folders "
                                    "(platform/<os>/, components/eZub/<os>/, ui/win32/)")
            if kind == '"':
                mine, theirs = layer_of(rel), layer_of(header)
                if rel.startswith("sim/"):
                    top = header.split("/", 1)[0]
                    if top not in ("sim", "wire", "platform"):
                        problems.append(f"{where}: the simulator includes \"{header}\" (only wire/ and platform/)")
                    continue
                if mine is None or theirs is None:
                    continue
                if LAYERS.index(theirs) < LAYERS.index(mine):
                    key = (rel, header)
                    if key in UPWARD_ALLOWED:
                        seen_up.add(key)
                    else:
                        problems.append(f"{where}: \"{header}\" ({theirs}) is above {mine}")
    for key in sorted(set(OS_ALLOWED) - seen_os):
        problems.append(f"allow-list entry no longer needed (OS header): {key}")
    for key in sorted(set(UPWARD_ALLOWED) - seen_up):
        problems.append(f"allow-list entry no longer needed (upward include): {key}")
    return problems


def self_test():
    """The checker itself: a small tree with one break of each kind."""
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        files = {
            "ui/bad.cpp": '#include <unistd.h>\n#include "workflow/x.h"\n#include "device/y.h"\n',
            "platform/linux/fine.cpp": "#include <sys/stat.h>\n#include <dlfcn.h>\n",
            "platform/bad.cpp": "#include <poll.h>\n#include <cstdio>\n",
            "ui/qt/backend.cpp": '#include "app/z.h"\n',
            "sim/peer.cpp": '#include "device/d.h"\n#include "wire/w.h"\n',
            "components/eZub/linux/usb.cpp": "#include <libusb.h>\n",
        }
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = [p for p in check(root) if not p.startswith("allow-list")]
        expected = ["ui/bad.cpp:1", "ui/bad.cpp:2", "platform/bad.cpp:1", "sim/peer.cpp:1"]
        got = sorted(p.split(": ")[0] for p in found)
        if got != sorted(expected):
            print("checker self-test failed:", found)
            return False
    return True


def main():
    if not self_test():
        return 1
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} layering problem(s)")
        return 1
    print("layers and platform headers: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
