#!/usr/bin/env python3
"""Reads a CSV file with Python's csv module and compares it with the rows
the test expects (a JSON list of lists of strings, header first).
Usage: compare_csv.py [--bom | --libreoffice] FILE.csv EXPECTED.json
  (none)         the plain export: no byte-order mark, every record ends in CR LF
  --bom          the spreadsheet export: a UTF-8 byte-order mark first, CR LF
  --libreoffice  a file LibreOffice wrote: no byte-order mark, any line ends;
                 a line break within a field (CR LF or CR) counts as LF on
                 both sides, as a cell keeps it
Exit 0 when they match."""
import csv
import json
import sys

BOM = "\ufeff"


def lf(field):
    return field.replace("\r\n", "\n").replace("\r", "\n")


def main():
    args = sys.argv[1:]
    mode = args.pop(0) if args and args[0].startswith("--") else ""
    export_path, expected_path = args
    with open(export_path, newline="", encoding="utf-8") as f:
        raw = f.read()
    if raw.startswith(BOM) != (mode == "--bom"):
        print("a byte-order mark " + ("is missing" if mode == "--bom" else "where none belongs"))
        return 1
    # RFC 4180: every record ends in CR LF.
    if mode != "--libreoffice" and not raw.endswith("\r\n"):
        print("the export does not end in CR LF")
        return 1
    with open(export_path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f, strict=True))
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    if mode == "--libreoffice":
        rows = [[lf(field) for field in row] for row in rows]
        expected = [[lf(field) for field in row] for row in expected]
    if rows == expected:
        return 0
    print(f"{len(rows)} rows read, {len(expected)} expected")
    for i, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            print(f"row {i}:\n  read     {got!r}\n  expected {want!r}")
            break
    return 1


if __name__ == "__main__":
    sys.exit(main())
