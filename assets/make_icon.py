#!/usr/bin/env python3
"""Draws the program icon: a module housing with a thermometer.

Writes tqm5516.ico (24 x 24 in 8-bit and 32-bit depths) and PNGs at 24, 64 and 128 pixels.
Pure Python (struct, zlib) so that it runs wherever Python does.
"""

import math
import struct
import sys
import zlib
from pathlib import Path

SUPERSAMPLE = 5

HOUSING_TOP = (0x3A, 0x7C, 0xC4)
HOUSING_BOTTOM = (0x16, 0x3A, 0x6A)
HOUSING_EDGE = (0x0C, 0x22, 0x42)
GLASS = (0xF4, 0xF7, 0xFA)
MERCURY = (0xE0, 0x36, 0x2C)
TICK = (0xD8, 0xE6, 0xF5)


def rounded_rect_distance(x, y, x0, y0, x1, y1, r):
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return math.hypot(x - cx, y - cy) - r


def capsule_distance(x, y, cx, y0, y1, r):
    cy = min(max(y, y0), y1)
    return math.hypot(x - cx, y - cy) - r


def sample(x, y):
    """Colour (r, g, b, a) of the vector drawing at unit coordinates (x, y), y downwards."""
    colour = None
    d = rounded_rect_distance(x, y, 0.04, 0.04, 0.96, 0.96, 0.2)
    if d <= 0:
        t = (y - 0.04) / 0.92
        colour = tuple(round(a + (b - a) * t) for a, b in zip(HOUSING_TOP, HOUSING_BOTTOM))
        if d > -0.05:
            colour = HOUSING_EDGE
    else:
        return (0, 0, 0, 0)

    stem_x = 0.42
    if capsule_distance(x, y, stem_x, 0.2, 0.62, 0.11) <= 0 or math.hypot(x - stem_x, y - 0.73) <= 0.18:
        colour = GLASS
    if capsule_distance(x, y, stem_x, 0.4, 0.66, 0.05) <= 0 or math.hypot(x - stem_x, y - 0.73) <= 0.11:
        colour = MERCURY

    for ty in (0.24, 0.36, 0.48):
        if 0.6 <= x <= 0.8 and abs(y - ty) <= 0.03:
            colour = TICK
    return colour + (255,)


def render(size):
    """Rows of (r, g, b, a) tuples, straight (not premultiplied) alpha."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(c / acc[3]) for c in acc[:3]) + (round(alpha),))
        rows.append(row)
    return rows


def png_bytes(rows):
    height, width = len(rows), len(rows[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def median_cut(colours, limit):
    """Palette of at most `limit` colours for the given list of (r, g, b)."""
    boxes = [list(colours)]
    while len(boxes) < limit:
        boxes.sort(key=lambda box: max(max(c[i] for c in box) - min(c[i] for c in box)
                                       for i in range(3)) if len(box) > 1 else -1)
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        axis = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[axis])
        mid = len(box) // 2
        boxes += [box[:mid], box[mid:]]
    return [tuple(round(sum(c[i] for c in box) / len(box)) for i in range(3)) for box in boxes]


def and_mask(rows):
    width = len(rows[0])
    stride = ((width + 31) // 32) * 4
    out = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, px in enumerate(row):
            if px[3] < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def dib(rows, bit_count, palette=None, indices=None):
    height, width = len(rows), len(rows[0])
    colours_used = 256 if bit_count == 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bit_count, 0, 0, 0, 0,
                         colours_used, 0)
    if bit_count == 32:
        pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
        table = b""
    else:
        table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
        table += b"\0\0\0\0" * (256 - len(palette))
        pixels = b"".join(bytes(row) for row in reversed(indices))
    return header + table + pixels + and_mask(rows)


def ico_bytes(rows):
    opaque = [px[:3] for row in rows for px in row if px[3] >= 128]
    palette = [(0, 0, 0)] + median_cut(sorted(set(opaque)), 255)

    def nearest(c):
        return min(range(1, len(palette)),
                   key=lambda i: sum((a - b) ** 2 for a, b in zip(c, palette[i])))

    cache = {}
    indices = [[cache.setdefault(px[:3], nearest(px[:3])) if px[3] >= 128 else 0 for px in row]
               for row in rows]
    images = [dib(rows, 8, palette, indices), dib(rows, 32)]
    size = len(rows)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for image, bits in zip(images, (8, 32)):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, bits, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    here = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent
    icon = render(24)
    (here / "tqm5516.ico").write_bytes(ico_bytes(icon))
    (here / "tqm5516.png").write_bytes(png_bytes(icon))
    for size in (64, 128):
        (here / f"tqm5516-{size}.png").write_bytes(png_bytes(render(size)))


if __name__ == "__main__":
    main()
