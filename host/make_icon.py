#!/usr/bin/env python3
"""Draws the program icon (velkaro.ico): a rounded square in the app's teal-to-indigo gradient with a
white chevron, at 16, 24, 32, 48, 64 and 256 pixels. Standard library only.
Run from anywhere: host/make_icon.py [output]."""
import math
import os
import struct
import sys
import zlib

SIZES = [16, 24, 32, 48, 64, 256]
TOP = (0x1F, 0xB5, 0xA8)     # teal
BOTTOM = (0x3B, 0x3F, 0xC9)  # indigo


def rounded_square(x, y, half, radius):
    # Signed distance to a square of half side `half` with corners of `radius`, centred at 0.
    qx, qy = abs(x) - (half - radius), abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def pixel(size, ix, iy):
    # Centre-based coordinates in [-1, 1]; one pixel is 2/size wide.
    px = (ix + 0.5) / size * 2 - 1
    py = (iy + 0.5) / size * 2 - 1
    aa = 2.0 / size
    body = rounded_square(px, py, 0.94, 0.26)
    body_alpha = max(0.0, min(1.0, 0.5 - body / aa))
    t = (py + 1) / 2
    r, g, b = (TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3))
    # The chevron: two strokes meeting at the bottom.
    stroke = 0.15 if size >= 32 else 0.19
    d = min(segment(px, py, -0.50, -0.42, 0.0, 0.48), segment(px, py, 0.50, -0.42, 0.0, 0.48)) - stroke
    mark = max(0.0, min(1.0, 0.5 - d / aa))
    r, g, b = (c + (255 - c) * mark for c in (r, g, b))
    return int(round(b)), int(round(g)), int(round(r)), int(round(255 * body_alpha))


def bmp_entry(size):
    rows = []
    for iy in reversed(range(size)):  # bottom-up DIB
        rows.append(b"".join(bytes(pixel(size, ix, iy)) for ix in range(size)))
    xor = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    and_mask = b"\0" * (mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def png_entry(size):
    raw = b""
    for iy in range(size):
        row = b"".join(bytes((p[2], p[1], p[0], p[3])) for p in (pixel(size, ix, iy) for ix in range(size)))
        raw += b"\0" + row

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "velkaro.ico")
    images = [png_entry(s) if s >= 256 else bmp_entry(s) for s in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(SIZES, images):
        dim = 0 if s >= 256 else s
        data += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(out, "wb") as f:
        f.write(data + b"".join(images))


if __name__ == "__main__":
    main()
