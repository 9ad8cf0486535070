#!/usr/bin/env python3
"""Writes the guest's initramfs (a newc cpio archive): busybox, the /init
beside this script, and the modules the guest needs before the host's /usr
and the guest's packages are mounted (virtio-pci, 9p, overlay), in the
order their dependencies ask.
    make-initramfs.py CACHE OUT"""
import os
import stat
import sys

NEEDED = ("virtio_pci", "9pnet_virtio", "9p", "overlay")


class Archive:
    def __init__(self, out):
        self.out = out
        self.inode = 1

    def entry(self, name, mode, data=b"", rdev=(0, 0)):
        name_bytes = name.encode() + b"\0"
        header = "070701" + "".join(
            "%08X" % v
            for v in (self.inode, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1],
                      len(name_bytes), 0))
        self.inode += 1
        self.out.write(header.encode() + name_bytes)
        self.pad()
        self.out.write(data)
        self.pad()

    def pad(self):
        self.out.write(b"\0" * (-self.out.tell() % 4))


def module_order(modules, kver):
    deps = {}
    with open(os.path.join(modules, "modules.dep")) as f:
        for line in f:
            path, _, rest = line.partition(":")
            deps[path] = rest.split()
    by_name = {os.path.basename(p).split(".ko")[0].replace("-", "_"): p for p in deps}
    order = []

    def add(path):
        if path in order:
            return
        # modules.dep lists a module's dependencies deepest last.
        for dep in reversed(deps[path]):
            add(dep)
        order.append(path)

    for name in NEEDED:
        add(by_name[name])
    return order


def main():
    cache, out_path = sys.argv[1], sys.argv[2]
    kver = open(os.path.join(cache, "ready")).read().strip()
    root = os.path.join(cache, "root", "usr")
    modules = os.path.join(root, "lib", "modules", kver)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(out_path + ".new", "wb") as out:
        a = Archive(out)
        for d in ("dev", "proc", "sys", "run", "tmp", "mnt", "results", "initbin", "modules"):
            a.entry(d, stat.S_IFDIR | 0o755)
        a.entry("dev/console", stat.S_IFCHR | 0o600, rdev=(5, 1))
        a.entry("initbin/busybox", stat.S_IFREG | 0o755,
                open(os.path.join(root, "bin", "busybox"), "rb").read())
        a.entry("init", stat.S_IFREG | 0o755, open(os.path.join(here, "guest-init"), "rb").read())
        order = module_order(modules, kver)
        for path in order:
            a.entry("modules/" + os.path.basename(path), stat.S_IFREG | 0o644,
                    open(os.path.join(modules, path), "rb").read())
        a.entry("modules/order", stat.S_IFREG | 0o644,
                "".join(os.path.basename(p) + "\n" for p in order).encode())
        a.entry("TRAILER!!!", 0)
    os.replace(out_path + ".new", out_path)


main()
