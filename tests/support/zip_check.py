#!/usr/bin/env python3
"""Reads a ZIP archive with Python's zipfile for the tests: checks every
entry's CRC-32 (testzip), then prints each entry name on a line of its own
(UTF-8) and writes all entries' bytes, in archive order, to the file given.

Usage: zip_check.py ARCHIVE DATA_OUT
"""
import shutil
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("bad entry: " + bad, file=sys.stderr)
        sys.exit(1)
    with open(sys.argv[2], "wb") as out:
        for info in z.infolist():
            with z.open(info) as entry:
                shutil.copyfileobj(entry, out, 1 << 20)
            sys.stdout.buffer.write(info.filename.encode("utf-8") + b"\n")
