#!/usr/bin/env python3
"""Checks the settings table (platform/settings_table.h) against the code
that reads settings and against the texts that describe them.

    check_settings.py SOURCE_ROOT [PROGRAM_FOLDER]

1. The table: every Setting declared is in kSettings, every name once.
2. The readers: no environment variable of the station (VELKSN_...) is
   named in a string literal of its own, and no velkids.ini key or section
   is passed to the INI reader as a literal, anywhere in the station's
   sources but the table, nor spelt as a literal at all in config/, where
   velkids.ini is read; option keys are read outside config/ only through
   config's ReadOption. A new setting read in place fails here with its name
   and where it is read.
3. The texts: docs/configuration.md names every key and every variable of
   the table, has a heading for every section of kSections, and the table
   under each section's heading lists exactly that section's keys; the
   station's manual page and --help name the sections a site adds for its
   own station (DESCRIBED_SECTIONS) with every key the table gives them; each
   manual page (packaging/man/) and VelkSN --help (when
   PROGRAM_FOLDER is given) every variable of the programs they describe,
   and none of them names a VELKSN_ variable or an option key the table
   lacks.
"""

import os
import re
import subprocess
import sys

TABLE = "platform/settings_table.h"
READER = "platform/settings_table.cpp"
STATION_FOLDERS = ["app", "workflow", "record", "ids", "image", "label", "line", "ui",
                   "device", "config", "wire", "platform", "components", "sim"]

DECLARED = re.compile(r'inline constexpr Setting (\w+)\{\s*"([^"]+)",\s*(nullptr|\w+),'
                      r'.*?(kReadBy[\w |]+)\};', re.S)
LISTED = re.compile(r"kSettings\[\]\s*=\s*\{([^}]*)\}", re.S)
SECTION_NAME = re.compile(r'inline constexpr const char\* (k\w+Section) = "([^"]+)";')
SECTIONS_LISTED = re.compile(r"kSections\[\]\s*=\s*\{([^}]*)\}", re.S)
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')

# A literal that is a variable's whole name (or the start of one being put
# together), and the INI reader's calls with a literal key or section.
VARIABLE_LITERAL = re.compile(r'"(VELKSN_[A-Z0-9_]*)"')
KEY_LITERAL = re.compile(r'\b(?:Get|Set)OptionValue\(\s*"([^"]*)"')
SECTION_LITERAL = re.compile(r'\b(?:GetSectionValues|SectionLines|SetSectionValues)\(\s*"([^"]*)"')
OPTION_CALL = re.compile(r"\b(?:Get|Set)OptionValue\(")
VARIABLE = re.compile(r"\bVELKSN_[A-Z0-9_]+\b")
# Names that look like a variable and are none: the udev property the rule
# sets, and the build's option that leaves the pool out.
NOT_VARIABLES = {"VELKSN_CLASS", "VELKSN_POOL"}

# The sections the station's --help and manual page describe, each with
# every key the table gives it.
DESCRIBED_SECTIONS = ("slots", "label")

# Manual page: the programs whose variables it must name.
PAGES = {"VelkSN.1": "kReadByStation", "velk-devsim.1": "kReadBySimulator",
         "velksn-udev-rules.1": "kReadByUdevRules", "imgweld.1": None}


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def table(root):
    """(settings by constant, problems): name, section, readers."""
    text = read(os.path.join(root, TABLE))
    settings, problems, names = {}, [], set()
    for constant, name, section, readers in DECLARED.findall(text):
        settings[constant] = (name, None if section == "nullptr" else section,
                              set(re.findall(r"kReadBy\w+", readers)))
        if name.lower() in names:
            problems.append(f"{TABLE}: {name} is declared twice")
        names.add(name.lower())
    listed = LISTED.search(text)
    in_list = set(re.findall(r"&(\w+)", listed.group(1))) if listed else set()
    for constant in sorted(set(settings) - in_list):
        problems.append(f"{TABLE}: {constant} ({settings[constant][0]}) is not in kSettings")
    for constant in sorted(in_list - set(settings)):
        problems.append(f"{TABLE}: kSettings lists {constant}, which is not declared")
    if not settings:
        problems.append(f"{TABLE}: no Setting found (has its form changed?)")
    return settings, problems


def sections(root):
    """(section name by constant, the names kSections lists, problems)."""
    text = read(os.path.join(root, TABLE))
    names = dict(SECTION_NAME.findall(text))
    listed = SECTIONS_LISTED.search(text)
    problems = [] if listed else [f"{TABLE}: no kSections list found"]
    constants = re.findall(r"\b(k\w+Section)\b", listed.group(1)) if listed else []
    for constant in constants:
        if constant not in names:
            problems.append(f"{TABLE}: kSections lists {constant}, which is not declared")
    for constant in sorted(set(names) - set(constants)):
        problems.append(f"{TABLE}: the section {names[constant]} is not in kSections")
    return names, [names[c] for c in constants if c in names], problems


def ini_names(root):
    """The velkids.ini keys and section names of the table; empty without it."""
    if not os.path.exists(os.path.join(root, TABLE)):
        return set()
    settings, _ = table(root)
    names, _, _ = sections(root)
    return {n for n, section, _ in settings.values() if section is not None} | set(names.values())


def strip_comments(line):
    return re.sub(r"//.*$", "", line)


def station_sources(root):
    for folder in STATION_FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".h", ".c", ".cpp")):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def readers(root, spelt=None):
    """Problems of the code that reads settings; spelt: the key and section
    names no literal in config/ may be (the table's, by default)."""
    spelt = ini_names(root) if spelt is None else spelt
    problems = []
    for rel, full in station_sources(root):
        if rel in (TABLE, READER):
            continue
        for number, line in enumerate(read(full).splitlines(), 1):
            code = strip_comments(line)
            where = f"{rel}:{number}"
            for name in VARIABLE_LITERAL.findall(code):
                if name not in NOT_VARIABLES:
                    problems.append(f"{where}: the variable {name} is named outside {TABLE} "
                                    "(read it through its entry: plat::EnvironmentValue)")
            for key in KEY_LITERAL.findall(code):
                problems.append(f"{where}: the velkids.ini key \"{key}\" is a literal "
                                f"(give it an entry in {TABLE} and pass that entry's name)")
            for section in SECTION_LITERAL.findall(code):
                problems.append(f"{where}: the velkids.ini section \"{section}\" is a literal "
                                f"(its name lives in {TABLE})")
            if rel.startswith("config/"):
                for literal in LITERAL.findall(code):
                    if literal in spelt:
                        problems.append(f"{where}: the velkids.ini name \"{literal}\" is a "
                                        f"literal (pass its entry in {TABLE})")
            if OPTION_CALL.search(code) and not rel.startswith("config/"):
                problems.append(f"{where}: an option of velkids.ini is read outside config/ "
                                "(read it with ReadOption and its entry in the table)")
    return problems


def named(text, settings, wanted, what):
    """Problems of a text that must name the variables whose readers hold
    wanted (every variable when wanted is "all") and no VELKSN_ variable the
    table lacks."""
    variables = {n for n, section, _ in settings.values() if section is None}
    problems = []
    for name in sorted(set(VARIABLE.findall(text)) - variables - NOT_VARIABLES):
        problems.append(f"{what} names the variable {name}, which {TABLE} lacks")
    if wanted is None:
        return problems
    for n, section, by in sorted(settings.values()):
        if section is None and (wanted == "all" or wanted in by) and \
                not re.search(r"\b" + re.escape(n) + r"\b", text):
            problems.append(f"{what} does not name the variable {n} of {TABLE}")
    return problems


def section_table_keys(text, section):
    """The keys the configuration reference's table under the heading of
    section lists (its first column); None when no "### " heading names
    `[section]`."""
    heading = re.search(r"^### [^\n]*`\[" + re.escape(section) + r"\]`[^\n]*$", text, re.M)
    if heading is None:
        return None
    body = re.split(r"^##", text[heading.end():], maxsplit=1, flags=re.M)[0]
    return re.findall(r"^\| `([^`]+)` \|", body, re.M)


def described(text, settings, names, what):
    """Problems of a station text that must name DESCRIBED_SECTIONS as
    [NAME] with every key of theirs."""
    problems = []
    for section in DESCRIBED_SECTIONS:
        if f"[{section}]" not in text:
            problems.append(f"{what} does not name the section [{section}]")
        constants = [c for c, n in names.items() if n == section]
        for n, s, _ in sorted(settings.values()):
            if s in constants and not re.search(r"\b" + re.escape(n) + r"\b", text):
                problems.append(f"{what} does not name the key {n} of [{section}]")
    return problems


def texts(root, program_folder):
    settings, _ = table(root)
    problems = []
    reference = os.path.join("docs", "configuration.md")
    text = read(os.path.join(root, reference))
    problems += named(text, settings, "all", reference)
    names, listed_sections, _ = sections(root)
    for section in listed_sections:
        keys = section_table_keys(text, section)
        if keys is None:
            problems.append(f"{reference}: no \"### \" heading names the section `[{section}]`")
            continue
        constants = [c for c, n in names.items() if n == section]
        table_keys = {n.lower(): n for n, s, _ in settings.values() if s in constants}
        if not table_keys:
            continue  # its keys are the items' or the slots' own
        for key in keys:
            if key.lower() not in table_keys:
                problems.append(f"{reference} lists the {section} key {key}, which {TABLE} "
                                "lacks")
        listed = {k.lower() for k in keys}
        for key in sorted(table_keys):
            if key not in listed:
                problems.append(f"{reference}'s {section} table lacks the key "
                                f"{table_keys[key]} of {TABLE}")
    for page, wanted in PAGES.items():
        path = os.path.join(root, "packaging", "man", page)
        if os.path.exists(path):
            words = read(path).replace("\\-", "-").replace("\\_", "_")
            words = re.sub(r"\\f[BIRP]", "", words)
            problems += named(words, settings, wanted, f"packaging/man/{page}")
            if page == "VelkSN.1":
                problems += described(words, settings, names, f"packaging/man/{page}")
    if program_folder:
        program = os.path.join(program_folder, "VelkSN")
        run = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=60,
                             stdin=subprocess.DEVNULL)
        if "usage" not in run.stdout.lower():
            problems.append(f"{program} --help printed no usage")
        else:
            problems += named(run.stdout, settings, "kReadByStation", "VelkSN --help")
            problems += described(run.stdout, settings, names, "VelkSN --help")
    return problems


# The checker's own cases: (file, line, whether it is a break).
SELF_TEST_CASES = [
    ("device/x.cpp", 'const char* v = std::getenv("VELKSN_NEW_THING");', True),
    ("device/x.cpp", 'const char* v = plat::EnvironmentValue(plat::kEnvSimDir);', False),
    ("app/x.cpp", '// VELKSN_SIM_DIR names the folder ("VELKSN_SIM_DIR")', False),
    ("app/x.cpp", 'out += "set VELKSN_CODEPAGE=936 and restart";', False),
    ("config/x.cpp", 'ini.GetOptionValue("LabelRequired", value);', True),
    ("config/x.cpp", 'ini.GetOptionValue(plat::kSettingPath.name, value);', False),
    ("workflow/x.cpp", 'ini.GetOptionValue(plat::kSettingPath.name, value);', True),
    ("app/x.cpp", 'ini.GetSectionValues("slots", lines);', True),
    ("components/eZub/x.cpp", 'Milliseconds("VELKSN_USB_TIMEOUT_" + name)', True),
    ("config/x.cpp", 'if (const char* v = Value(section, "Template")) {', True),
    ("config/x.cpp", 'if (section.name == "label") return;', True),
    ("config/x.cpp", 'Value(section, plat::kSettingLabelTemplate); // "Template"', False),
    ("label/x.cpp", 'Print("Template");', False),
]


def self_test():
    import tempfile
    failed = []
    for rel, line, bad in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(line + "\n")
            if bool(readers(root, {"Template", "label", "mode"})) != bad:
                failed.append(f"{rel}: {line}: {'missed' if bad else 'wrongly reported'}")
    for f in failed:
        print("checker self-test failed:", f)
    return not failed


def main():
    if not self_test():
        return 1
    root = os.path.abspath(sys.argv[1])
    program_folder = sys.argv[2] if len(sys.argv) > 2 else None
    _, problems = table(root)
    problems += sections(root)[2]
    problems += readers(root) + texts(root, program_folder)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} settings problem(s)")
        return 1
    print("settings: one table, read through it, every text true to it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
