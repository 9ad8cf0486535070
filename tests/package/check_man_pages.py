#!/usr/bin/env python3
"""Checks that each program's manual page is true to its usage text.

    check_man_pages.py PROGRAM_FOLDER MAN_FOLDER

Every option (--name), every VELKSN_ variable and every argument the usage
lines name (FILE, VALUE, ...) that a program's --help (or, for imgweld, its
usage message) shows must appear in its page, and groff must read the page
without a warning. A new option without a line in the page fails here.
"""
import os
import re
import shutil
import subprocess
import sys

# program, arguments that make it print its usage, where the text goes
PROGRAMS = [
    ("VelkSN", ["--help"], "stdout"),
    ("velk-devsim", ["--help"], "stdout"),
    ("imgweld", [], "stderr"),
    ("velk-line", ["--help"], "stdout"),
]

OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")
VARIABLE = re.compile(r"\bVELKSN_[A-Z0-9_]+\b")
ARGUMENT = re.compile(r"\b[A-Z][A-Z0-9]*(?:[-_][A-Z0-9]+)*\b")
USAGE_LINE = re.compile(r"^\s*([\w-]+: )?(usage:|or:)", re.IGNORECASE)


def page_text(path):
    """The page's words as a reader sees them: escapes and fonts removed."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("\\-", "-").replace("\\(dq", '"').replace("\\e", "\\")
    return re.sub(r"\\f[BIRP]", "", text)


def expected_words(usage):
    words = set(OPTION.findall(usage)) | set(VARIABLE.findall(usage))
    for line in usage.splitlines():
        if USAGE_LINE.match(line):
            words |= {w for w in ARGUMENT.findall(line) if w not in ("VelkSN",)}
    return words


def main():
    program_folder, man_folder = sys.argv[1], sys.argv[2]
    failures = []
    for name, args, stream in PROGRAMS:
        page = os.path.join(man_folder, name + ".1")
        run = subprocess.run([os.path.join(program_folder, name)] + args,
                             capture_output=True, text=True, timeout=60,
                             stdin=subprocess.DEVNULL)
        usage = run.stdout if stream == "stdout" else run.stderr
        if "usage" not in usage.lower():
            failures.append(f"{name}: no usage text from {name} {' '.join(args)}")
            continue
        text = page_text(page)
        missing = sorted(w for w in expected_words(usage) if w not in text)
        if missing:
            failures.append(f"{page}: its usage names {', '.join(missing)}, the page does not")
        if shutil.which("groff"):
            lint = subprocess.run(["groff", "-man", "-ww", "-z", "-Tutf8", page],
                                  capture_output=True, text=True)
            if lint.stderr.strip() or lint.returncode != 0:
                failures.append(f"{page}: groff warns:\n{lint.stderr}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
