#!/usr/bin/env python3
"""Reads a CSV export with Python's csv module and compares it with the rows
the test expects (a JSON list of lists of strings, header first).
Usage: compare_csv.py EXPORT.csv EXPECTED.json. Exit 0 when they match."""
import csv
import json
import sys


def main():
    export_path, expected_path = sys.argv[1], sys.argv[2]
    with open(export_path, newline="", encoding="utf-8") as f:
        raw = f.read()
    # RFC 4180: every record ends in CR LF.
    if not raw.endswith("\r\n"):
        print("the export does not end in CR LF")
        return 1
    with open(export_path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, strict=True))
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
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
