#!/usr/bin/env python3
"""Checks that every C and C++ source of the station's folders is compiled
by some build: each one's file name appears in a CMakeLists.txt or a .cmake
file of the tree. A source that no build names is dead, and goes stale
unseen (it is never compiled, so nothing tells when its header changes).

    check_sources_built.py [SOURCE_ROOT]
"""
import os
import re
import sys

FOLDERS = ["app", "workflow", "record", "ids", "image", "ui", "device", "config", "wire",
           "platform", "components", "sim", "line", "label", "tests", "fuzz", "bench"]
SOURCE = (".c", ".cpp")


# A source as a build file names it: a path, perhaps with variables.
NAMED = re.compile(r"[\w${}./+-]+\.(?:cpp|c)\b")
HERE = ("${CMAKE_CURRENT_SOURCE_DIR}", "${CMAKE_CURRENT_LIST_DIR}")
TOP = ("${PROJECT_SOURCE_DIR}", "${CMAKE_SOURCE_DIR}")


def named_sources(root):
    """Patterns of the source paths (from root) the build files name: a
    relative name counts from the build file's folder, and a variable left
    in it stands for any one path component (foreach(plugin a b) ...
    ${plugin}.c)."""
    patterns = []
    for dirpath, dirnames, files in os.walk(root):
        dirnames[:] = [d for d in dirnames if not d.startswith((".", "build"))]
        for name in files:
            if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                continue
            here = os.path.relpath(dirpath, root).replace(os.sep, "/")
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for token in NAMED.findall(text):
                bases = [here, "."]
                for var in HERE:
                    if token.startswith(var + "/"):
                        token, bases = token[len(var) + 1:], [here]
                for var in TOP:
                    if token.startswith(var + "/"):
                        token, bases = token[len(var) + 1:], ["."]
                for base in bases:
                    path = os.path.normpath(os.path.join(base, token)).replace(os.sep, "/")
                    parts = re.split(r"\$\{[^}]*\}", path)
                    patterns.append(re.compile("[^/]*".join(re.escape(p) for p in parts) + "$"))
    return patterns


def unbuilt(root):
    patterns = named_sources(root)
    found = []
    for folder in FOLDERS:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                if not any(p.match(rel) for p in patterns):
                    found.append(rel)
    return sorted(found)


def self_test():
    """The checker itself on a small tree: sources named directly, from the
    top, through a variable, and one in no build (named only by a build
    file of another folder, as a file of the same name there)."""
    import tempfile
    files = {
        "platform/CMakeLists.txt": "add_library(p STATIC open.cpp linux/open.cpp\n"
                                   "  ${CMAKE_CURRENT_SOURCE_DIR}/here.cpp)\n",
        "platform/open.cpp": "", "platform/linux/open.cpp": "", "platform/here.cpp": "",
        "platform/windows/open.cpp": "",
        "tests/CMakeLists.txt": "foreach(p fake) add_library(${p} MODULE ${p}.c) endforeach()\n"
                                "add_executable(t ${PROJECT_SOURCE_DIR}/sim/main.cpp)\n",
        "tests/fake.c": "", "sim/main.cpp": "",
    }
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w", encoding="utf-8") as f:
                f.write(text)
        found = unbuilt(root)
    if found != ["platform/windows/open.cpp"]:
        print("checker self-test failed:", found)
        return False
    return True


def main():
    if not self_test():
        return 1
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    found = unbuilt(os.path.abspath(root))
    for path in found:
        print(f"{path}: no build compiles it")
    if found:
        return 1
    print("every source is compiled by a build")
    return 0


if __name__ == "__main__":
    sys.exit(main())
