"""A station of its own for the tests that drive the real VelkSN against
velk-devsim (the soak runs, the line view's rig): the program folder's
files copied into a folder, its velkids.ini, and its output read line by
line."""

import os
import shutil

# What a station folder that is also its program folder holds.
COMPONENTS = ["VelkSN", "modhive.so", "eZub.so", "Dskap.so", "Dskap_ex.so", "imgweld"]

# The item section of each source mode.
SECTIONS = {0: "filelist", 1: "scan", 2: "auto"}


def station_ini(mode, items, **options):
    """velkids.ini's text for a station under automatic operation in write
    mode that sets the no-read flag, its items' files in \\id\\: mode is the
    source mode, items the lines of its item section, options further keys
    of [option] ("pool", "station"...)."""
    lines = ["[option]", "mode=%d" % mode, "RW=0", "autoop=1", "BurnFlag=1", "path=\\id\\"]
    lines += ["%s=%s" % option for option in options.items()]
    lines += ["[%s]" % SECTIONS[mode]] + list(items)
    return "\n".join(lines) + "\n"


def set_up_station(folder, program_dir, ini):
    """Makes folder a station: the components of program_dir copied into
    it, ini written as its velkids.ini with CR LF line ends."""
    os.makedirs(folder, exist_ok=True)
    for name in COMPONENTS:
        shutil.copy2(os.path.join(program_dir, name), folder)
    with open(os.path.join(folder, "velkids.ini"), "w", newline="") as f:
        f.write(ini.replace("\n", "\r\n"))


def lines_of(stream, sink):
    """Reads a process's output lines into sink (a queue); None at the end."""
    for raw in stream:
        sink.put(raw.decode("utf-8", "replace").rstrip("\n"))
    sink.put(None)
