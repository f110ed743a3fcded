#!/usr/bin/env python3
"""Draws the application icon and writes the icon files of this folder.

The artwork is a hub: a ring with a centre dot and three nodes on a rounded square with a fine-
grained blue to violet gradient. Every size is drawn from the same shapes with analytic anti-aliasing, so the
small images stay sharp. Standard library only; the output is deterministic.

    python3 desktop-icons/make_icons.py [output folder]

icon.ico holds seven images: 32-bit bitmaps with a 1-bit mask at 16, 24, 32, 48, 64 and 128 pixels
and a 256-pixel PNG. The PNG is padded with a text chunk to a fixed size, so that the icon file
keeps the same layout whatever zlib build compresses it.
"""

import math
import os
import struct
import sys
import zlib

ICO_BITMAP_SIZES = (16, 24, 32, 48, 64, 128)
ICO_PNG_SIZE = 256
ICO_PNG_BYTES = 29114
PNG_FILES = (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512))

TOP = (46, 107, 230)
BOTTOM = (123, 63, 228)
WHITE = (255, 255, 255)
AMBER = (255, 209, 102)


def coverage(distance, pixel):
    """The covered fraction of a pixel whose centre lies `distance` outside a shape's edge."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def rounded_square_distance(x, y, half, radius):
    qx = abs(x) - (half - radius)
    qy = abs(y) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def over(top, alpha, bottom):
    return tuple(t * alpha + b * (1.0 - alpha) for t, b in zip(top, bottom))


GRAIN = 0.6


def noise(x, y):
    """A fixed pseudo-random value in [0, 1) for a point: the background's fine grain."""
    h = (int(x * 4096) * 73856093) ^ (int(y * 4096) * 19349663)
    h = (h ^ (h >> 13)) * 1274126177
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0


NODES = [(0.26 * math.cos(math.radians(a)), 0.26 * math.sin(math.radians(a))) for a in (-90, 30, 150)]


def pixel(x, y, pixel_size):
    """Straight (not premultiplied) RGBA at the point (x, y) of the square [-0.5, 0.5]^2."""
    background = coverage(rounded_square_distance(x, y, 0.47, 0.11), pixel_size)
    if background == 0.0:
        return (0, 0, 0, 0)
    t = y + 0.5
    grain = GRAIN * (noise(x, y) - 0.5)
    colour = tuple(a + (b - a) * t + grain for a, b in zip(TOP, BOTTOM))
    radius = math.hypot(x, y)
    ring = coverage(abs(radius - 0.26) - 0.035, pixel_size)
    colour = over(WHITE, ring, colour)
    colour = over(WHITE, coverage(radius - 0.085, pixel_size), colour)
    for nx, ny in NODES:
        node = math.hypot(x - nx, y - ny)
        colour = over(BOTTOM, coverage(node - 0.085, pixel_size), colour)
        colour = over(AMBER, coverage(node - 0.06, pixel_size), colour)
    return tuple(min(255, max(0, int(round(c)))) for c in colour) + (int(round(background * 255)),)


def render(size):
    """Rows top to bottom of RGBA tuples."""
    step = 1.0 / size
    return [[pixel((col + 0.5) * step - 0.5, (row + 0.5) * step - 0.5, step) for col in range(size)]
            for row in range(size)]


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(rows, padded_to=None):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = png_chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    body = png_chunk(b"IDAT", zlib.compress(raw, 9))
    end = png_chunk(b"IEND", b"")
    png = b"\x89PNG\r\n\x1a\n" + header + body + end
    if padded_to is not None:
        comment = b"Comment\x00Orvik Hub application icon."
        room = padded_to - len(png) - 12 - len(comment)
        if room < 0:
            sys.exit(f"the {size}-pixel PNG is {len(png)} bytes, more than fits in {padded_to}")
        text = png_chunk(b"tEXt", comment + b" " * room)
        png = b"\x89PNG\r\n\x1a\n" + header + text + body + end
        assert len(png) == padded_to
    return png


def encode_bitmap(rows):
    """A 32-bit icon bitmap: header, BGRA rows bottom-up, then the 1-bit mask (1: transparent)."""
    size = len(rows)
    mask_stride = (size + 31) // 32 * 4
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for col, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[col // 8] |= 0x80 >> (col % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def encode_ico(images):
    """images: (size, bytes) in directory order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = b""
    for size, data in images:
        dimension = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    renders = {size: render(size) for size in sorted(set(ICO_BITMAP_SIZES + (ICO_PNG_SIZE,) +
                                                         tuple(s for _, s in PNG_FILES)))}
    for name, size in PNG_FILES:
        with open(os.path.join(folder, name), "wb") as out:
            out.write(encode_png(renders[size]))
    images = [(size, encode_bitmap(renders[size])) for size in ICO_BITMAP_SIZES]
    images.append((ICO_PNG_SIZE, encode_png(renders[ICO_PNG_SIZE], padded_to=ICO_PNG_BYTES)))
    with open(os.path.join(folder, "icon.ico"), "wb") as out:
        out.write(encode_ico(images))


if __name__ == "__main__":
    main()
