#!/usr/bin/env python3
"""Draws the updater's icon and writes it as a Windows .ico file.

The icon is a rounded blue tile with a white quill nib above a green arrow
that points down into a tray: "new files go in". It is drawn here, pixel by
pixel, at 16 x 16 and 32 x 32, so that the committed QuillmarUpdater.ico can
be made again from this script alone (python3 make_icon.py out.ico).
"""

import math
import struct
import sys

TILE = (0x2a, 0x5d, 0xb0)
TILE_EDGE = (0x1b, 0x3f, 0x7a)
NIB = (0xff, 0xff, 0xff)
ARROW = (0x3c, 0xc0, 0x5a)
TRAY = (0xe8, 0xee, 0xf8)


def inside_rounded_square(x, y, size, radius):
    """True if the pixel centre (x, y) lies in a square with rounded corners."""
    cx = min(max(x, radius), size - radius)
    cy = min(max(y, radius), size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def draw(size):
    """Returns size x size rows of (r, g, b, a), top row first."""
    s = size / 32.0
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for row in range(size):
        for col in range(size):
            x, y = col + 0.5, row + 0.5
            if not inside_rounded_square(x, y, size, 5 * s):
                continue
            edge = not inside_rounded_square(x, y, size, 5 * s) or not (
                1.2 * s <= x <= size - 1.2 * s and 1.2 * s <= y <= size - 1.2 * s)
            colour = TILE_EDGE if edge else TILE
            # The nib: a slim diamond leaning to the right in the upper half.
            u = (x - 16 * s) * math.cos(0.5) + (y - 9 * s) * math.sin(0.5)
            v = -(x - 16 * s) * math.sin(0.5) + (y - 9 * s) * math.cos(0.5)
            if abs(u) / (8 * s) + abs(v) / (2.6 * s) <= 1:
                colour = NIB
            # The arrow: a shaft and a head pointing down.
            if 14.5 * s <= x <= 17.5 * s and 12 * s <= y <= 20 * s:
                colour = ARROW
            if 19 * s <= y <= 25 * s and abs(x - 16 * s) <= (25 * s - y) * 1.1:
                colour = ARROW
            # The tray the arrow points into.
            if 26 * s <= y <= 28 * s and 7 * s <= x <= 25 * s:
                colour = TRAY
            if 22 * s <= y <= 28 * s and (7 * s <= x <= 9 * s or 23 * s <= x <= 25 * s):
                colour = TRAY
            pixels[row][col] = colour + (255,)
    return pixels


def bitmap(pixels):
    """A 32-bit DIB as an icon image holds it: header, BGRA rows bottom-up,
    then the AND mask (all zero, the alpha channel decides)."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(
        bytes(b for (r, g, b_, a) in reversed_row for b in (b_, g, r, a))
        for reversed_row in reversed(pixels))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)
    return header + rows + mask


def icon(sizes):
    images = [bitmap(draw(size)) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "QuillmarUpdater.ico"
    with open(target, "wb") as f:
        f.write(icon([16, 32]))
