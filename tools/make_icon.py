#!/usr/bin/env python3
"""Draws the window program's icon and writes it as an .ico file.

The picture: a blue rounded square (the store) with a white box and an
arrow into it (a backup), at 16, 24, 32, 48 and 64 pixels, each drawn from the
same shapes so that every size is sharp. No image library: the .ico holds
32-bit BGRA bitmaps, written here byte by byte.

Usage: make_icon.py OUTPUT.ico
"""
import struct
import sys

BLUE = (0x1E, 0x63, 0xB4, 0xFF)
WHITE = (0xFF, 0xFF, 0xFF, 0xFF)
CLEAR = (0, 0, 0, 0)


def pixel(x: float, y: float) -> tuple:
    """The colour at (x, y), both from 0 to 1."""
    r = 0.18  # corner radius of the square
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return CLEAR
    # The box: an open tray in the lower half.
    in_tray = 0.2 <= x <= 0.8 and 0.55 <= y <= 0.8 and not (0.3 <= x <= 0.7 and y < 0.7)
    # The arrow: a shaft and a head pointing down into the tray.
    shaft = 0.43 <= x <= 0.57 and 0.15 <= y <= 0.45
    head = 0.42 <= y <= 0.62 and abs(x - 0.5) <= (0.62 - y) * 1.1
    return WHITE if in_tray or shaft or head else BLUE


def image(size: int) -> bytes:
    rows = []
    for row in range(size - 1, -1, -1):  # bottom-up, as a DIB is stored
        line = bytearray()
        for col in range(size):
            # The average of 4x4 samples: smooth edges at small sizes.
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    p = pixel((col + (sx + 0.5) / 4) / size, (row + (sy + 0.5) / 4) / size)
                    for i in range(4):
                        acc[i] += p[i]
            r, g, b, a = (v // 16 for v in acc)
            line += bytes((b, g, r, a))
        rows.append(bytes(line))
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # all opaque: the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    sizes = [16, 24, 32, 48, 64]
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
