#!/usr/bin/env python3
"""Checks what savefile-extractor wrote in one benchmark run: the number of
archives and entries, that every entry's CRC-32 matches its data, and that
the entries hold at least the store's data bytes.

usage: check_archives.py FOLDER ARCHIVES ENTRIES MIN_BYTES"""
import pathlib
import sys
import zipfile


def main() -> int:
    folder = pathlib.Path(sys.argv[1])
    archives, entries, min_bytes = (int(a) for a in sys.argv[2:5])
    found = sorted(folder.glob("*.zip"))
    problems = []
    if len(found) != archives:
        problems.append(f"{len(found)} archives, expected {archives}")
    count = total = 0
    for path in found:
        with zipfile.ZipFile(path) as zf:
            bad = zf.testzip()
            if bad is not None:
                problems.append(f"{path.name}: entry {bad!r} fails its CRC check")
            for info in zf.infolist():
                count += 1
                total += info.file_size
                if info.compress_type != zipfile.ZIP_STORED:
                    problems.append(f"{path.name}: entry {info.filename!r} is not stored")
    if count != entries:
        problems.append(f"{count} entries, expected {entries}")
    if total < min_bytes:
        problems.append(f"{total} bytes in entries, expected at least {min_bytes}")
    for p in problems:
        print("check: " + p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
