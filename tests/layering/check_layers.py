#!/usr/bin/env python3
"""Checks three rules over the station's sources and reports every break.

1. Operating-system headers (<unistd.h>, <sys/...>, <dlfcn.h>, ...) are
   included only under platform/<os>/: everything else reaches the system
   through platform/'s interfaces, so that a second operating system only
   adds a folder there. The transport plug-in's components/eZub/<os>/ is
   such a folder too: the plug-in is the project's per-system USB driver
   interface (libusb here, WinUSB on Windows), its C table is the plug-in
   boundary, and what lies behind that table is written once per system.
2. Includes run one way down the layers, in the order of ARCHITECTURE.md:
   app -> workflow -> label -> record -> ids -> image -> ui -> device -> config ->
   wire -> platform. velk-line (line/) sits beside app. The window backends (ui/qt/, ui/headless/, ui/win32/)
   sit beside app at the top. The simulator (sim/) uses wire/ and platform/
   only. The outside components (components/) are reached only through
   their plug-in tables, so they include each other, wire/, platform/ and
   the plug-in headers (PLUGIN_HEADERS), nothing else of the station.
   An include is judged by the file it names, however it is spelt: a
   relative "../app/x.h" is taken from the including file's folder, a
   "x.h" beside the including file is that file, and <app/x.h> is a
   project header like "app/x.h".
3. The record's two stores (record/sqlite/, record/pg/) are reached through
   the record's interface: a store's headers are included by that store's
   own files and by the one place that opens a store (STORE_OPENER), by
   nothing else, the other store included.

The rules have an allow-list below for what has not moved yet; each entry
says why it is there and what takes it off. An entry that no longer matches
a break is reported too, so the lists only shrink.

The tests, fuzz targets and benchmarks are harnesses for this machine and are
not checked. Usage: check_layers.py [SOURCE_ROOT]
"""

import os
import re
import sys

CHECKED_FOLDERS = ["app", "line", "workflow", "label", "record", "ids", "image", "ui", "device",
                   "config", "wire", "platform", "components", "sim"]

# Top first. A file may include headers of its own layer and of layers below.
LAYERS = ["app", "workflow", "label", "record", "ids", "image", "ui", "device",
          "config", "wire", "platform"]

# Folders that rank as another layer than their first path component.
LAYER_OF_FOLDER = {
    "line": "app",         # velk-line, the supervisors' view, beside app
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

# The headers that make up the plug-in boundary: the C tables the station
# and the components both include.
PLUGIN_HEADERS = {
    "device/plugin_manager.h",
    "device/transport_interface.h",
    "image/fs_types.h",
    "image/fsop_ex_fun.h",
    "image/fsop_fun.h",
}

# What the simulator and the components may include besides the plug-in
# headers: (folder, top folders it may name).
CONFINED_FOLDERS = [
    ("sim", ("sim", "wire", "platform"), False),
    ("components", ("components", "wire", "platform"), True),
]

# The record's stores, and the one file outside them that includes their
# headers: it opens them for the rest of the station.
STORE_FOLDERS = ["record/sqlite", "record/pg"]
STORE_OPENER = "record/open_store.cpp"

# OS headers outside the OS folders that cannot move yet: (file, header): why.
OS_ALLOWED = {
}

# Store headers included from outside the store that cannot go yet:
# (file, included header): why.
STORE_ALLOWED = {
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


def project_header(root, rel, kind, header):
    """The project file an include names, as a path from the source root, or
    None when it names no project file (a system or library header, or a
    path that leads out of the tree)."""
    here = os.path.dirname(rel)
    if kind == "<":
        if header.split("/", 1)[0] not in CHECKED_FOLDERS:
            return None
        path = header
    elif header.startswith(("./", "../")) or (
            "/" not in header and os.path.isfile(os.path.join(root, here, header))):
        path = os.path.join(here, header)
    else:
        path = header
    path = os.path.normpath(path).replace(os.sep, "/")
    if path.startswith("../") or path == ".." or os.path.isabs(path):
        return None
    return path


def store_of(path):
    for folder in STORE_FOLDERS:
        if path.startswith(folder + "/"):
            return folder
    return None


def store_break(rel, path):
    """Why rel may not include path, a header of a store; None when it may."""
    store = store_of(path)
    if store is None or store_of(rel) == store or rel == STORE_OPENER:
        return None
    return f"\"{path}\" is the store {store}/'s own (reached through record/open_store.h)"


def confinement_break(rel, path):
    """Why a simulator or component file may not include path; None when it
    may (or rel is neither)."""
    for folder, allowed, plugin in CONFINED_FOLDERS:
        if not rel.startswith(folder + "/"):
            continue
        if path.split("/", 1)[0] in allowed or (plugin and path in PLUGIN_HEADERS):
            return None
        also = " and the plug-in headers" if plugin else ""
        return f"{folder}/ includes \"{path}\" (only {', '.join(a + '/' for a in allowed)}{also})"
    return None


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
    seen_os, seen_up, seen_store = set(), set(), set()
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
            path = project_header(root, rel, kind, header)
            if path is None:
                continue
            if any(rel.startswith(folder + "/") for folder, _, _ in CONFINED_FOLDERS):
                why = confinement_break(rel, path)
                if why:
                    problems.append(f"{where}: {why}")
                continue
            why = store_break(rel, path)
            if why and (rel, path) in STORE_ALLOWED:
                seen_store.add((rel, path))
            elif why:
                problems.append(f"{where}: {why}")
            mine, theirs = layer_of(rel), layer_of(path)
            if mine is None or theirs is None:
                continue
            if LAYERS.index(theirs) < LAYERS.index(mine):
                key = (rel, path)
                if key in UPWARD_ALLOWED:
                    seen_up.add(key)
                else:
                    problems.append(f"{where}: \"{header}\" ({theirs}) is above {mine}")
    for key in sorted(set(OS_ALLOWED) - seen_os):
        problems.append(f"allow-list entry no longer needed (OS header): {key}")
    for key in sorted(set(STORE_ALLOWED) - seen_store):
        problems.append(f"allow-list entry no longer needed (store header): {key}")
    for key in sorted(set(UPWARD_ALLOWED) - seen_up):
        problems.append(f"allow-list entry no longer needed (upward include): {key}")
    return problems


# The checker's own cases: (including file, include line, files beside it
# in the tree, whether it is a break).
SELF_TEST_CASES = [
    ("ui/bad.cpp", "#include <unistd.h>", [], True),
    ("ui/good.cpp", "#include <cstdio>", [], False),
    ("platform/linux/fine.cpp", "#include <sys/stat.h>", [], False),
    ("platform/linux/fine.cpp", "#include <dlfcn.h>", [], False),
    ("platform/bad.cpp", "#include <poll.h>", [], True),
    ("components/eZub/linux/usb.cpp", "#include <libusb.h>", [], False),
    ("components/eZub/link.cpp", "#include <libusb.h>", [], True),
    ("ui/bad.cpp", '#include "workflow/x.h"', [], True),
    ("ui/good.cpp", '#include "device/y.h"', [], False),
    ("ui/qt/backend.cpp", '#include "app/z.h"', [], False),
    ("workflow/good.cpp", '#include "workflow/burn.h"', [], False),
    # Spelt relative to the including file, or in angle brackets.
    ("ui/bad.cpp", '#include "../app/x.h"', [], True),
    ("config/bad.cpp", '#include "../ui/../device/x.h"', [], True),
    ("app/good.cpp", '#include "../device/y.h"', [], False),
    ("ui/bad.cpp", "#include <app/x.h>", [], True),
    ("app/good.cpp", "#include <config/ini.h>", [], False),
    ("device/bad.cpp", '#include "./../record/r.h"', [], True),
    # A plain name is the file beside the includer when there is one.
    ("ui/qt/good.cpp", '#include "app.h"', ["ui/qt/app.h"], False),
    ("device/bad.cpp", '#include "app/x.h"', ["device/app/other.h"], True),
    ("device/good.cpp", '#include "../../outside.h"', [], False),
    # The simulator: wire/ and platform/ only.
    ("sim/peer.cpp", '#include "device/d.h"', [], True),
    ("sim/peer.cpp", '#include "../device/d.h"', [], True),
    ("sim/peer.cpp", '#include "wire/w.h"', [], False),
    # The components: each other, wire/, platform/ and the plug-in headers.
    ("components/Dskap/dskap.cpp", '#include "image/fsop_fun.h"', [], False),
    ("components/eZub/ezub.cpp", '#include "device/transport_interface.h"', [], False),
    ("components/eZub/ezub.cpp", '#include "components/eZub/link.h"', [], False),
    ("components/eZub/ezub.cpp", '#include "platform/paths.h"', [], False),
    ("components/eZub/ezub.cpp", '#include "device/device_control.h"', [], True),
    ("components/imgweld/main.cpp", '#include "config/ini.h"', [], True),
    ("components/imgweld/main.cpp", '#include "../../app/x.h"', [], True),
    ("components/imgweld/main.cpp", "#include <record/journal.h>", [], True),
    # The record's stores: their own files and the one opener only.
    ("app/bad.cpp", '#include "record/sqlite/sqlite_journal.h"', [], True),
    ("line/bad.cpp", '#include "record/pg/pg_connection.h"', [], True),
    ("workflow/bad.cpp", '#include "../record/pg/pg_schema.h"', [], True),
    ("app/bad.cpp", "#include <record/sqlite/sqlite_statement.h>", [], True),
    ("record/station_journal.cpp", '#include "record/sqlite/sqlite_journal.h"', [], True),
    ("record/pg/pg_pool.cpp", '#include "record/sqlite/sqlite_statement.h"', [], True),
    ("record/sqlite/sqlite_journal.cpp", '#include "../pg/pg_schema.h"', [], True),
    ("record/open_store.cpp", '#include "record/sqlite/sqlite_journal.h"', [], False),
    ("record/open_store.cpp", '#include "record/pg/pg_pool.h"', [], False),
    ("record/pg/pg_pool.cpp", '#include "record/pg/pg_connection.h"', [], False),
    ("record/sqlite/sqlite_journal.cpp", '#include "sqlite_schema.h"',
     ["record/sqlite/sqlite_schema.h"], False),
    ("record/pg/pg_pool.cpp", '#include "record/journal_rules.h"', [], False),
    ("app/good.cpp", '#include "record/pool_journal.h"', [], False),
]


def self_test():
    """The checker itself, one small tree per case of SELF_TEST_CASES."""
    import tempfile
    failed = []
    for rel, line, beside, bad in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, text in [(rel, line + "\n")] + [(b, "") for b in beside]:
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            found = [p for p in check(root) if p.startswith(rel + ":1:")]
            if bool(found) != bad:
                failed.append(f"{rel}: {line}: {'missed' if bad else 'wrongly reported: ' + str(found)}")
    for f in failed:
        print("checker self-test failed:", f)
    return not failed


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
