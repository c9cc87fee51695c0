#!/usr/bin/env python3
"""The Python peer of the benchmark: writes the files named in LIST (one path
a line) into ARCHIVE with zipfile, stored (ZIP_STORED, no compression)."""
import sys
import zipfile


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: zip_stored.py ARCHIVE LIST", file=sys.stderr)
        return 2
    archive, listing = sys.argv[1], sys.argv[2]
    with open(listing, encoding="utf-8") as names, \
            zipfile.ZipFile(archive, "x", compression=zipfile.ZIP_STORED, allowZip64=True) as zf:
        for line in names:
            name = line.rstrip("\n")
            if name:
                zf.write(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
