#!/usr/bin/env python3
"""Writes the uncompressed ELF kernel held in a bzImage (QEMU boots it
through its PVH entry, without a BIOS boot loader): the first compressed
stream in the image that unpacks to an ELF file.
    extract-vmlinux.py VMLINUZ VMLINUX"""
import gzip
import lzma
import sys
import zlib

MAGICS = (
    (b"\xfd7zXZ\x00", lambda data: lzma.LZMADecompressor(lzma.FORMAT_XZ).decompress(data)),
    (b"\x1f\x8b\x08", lambda data: zlib.decompressobj(16 + zlib.MAX_WBITS).decompress(data)),
    (b"\x5d\x00\x00", lambda data: lzma.LZMADecompressor(lzma.FORMAT_ALONE).decompress(data)),
)


def main():
    image = open(sys.argv[1], "rb").read()
    for magic, unpack in MAGICS:
        at = image.find(magic)
        while at >= 0:
            try:
                kernel = unpack(image[at:])
            except (lzma.LZMAError, zlib.error, EOFError, gzip.BadGzipFile):
                kernel = b""
            if kernel.startswith(b"\x7fELF"):
                with open(sys.argv[2], "wb") as out:
                    out.write(kernel)
                return 0
            at = image.find(magic, at + 1)
    sys.stderr.write("extract-vmlinux: no ELF kernel found in %s\n" % sys.argv[1])
    return 1


sys.exit(main())
