#!/usr/bin/env python3
"""Draws the program's icon, src/app/velmoria-photos.ico: a photo (sky, sun, hills) in a white
frame, at 16, 32, 48 and 256 pixels; with --hicolor, the same drawing as the PNG files of the
freedesktop icon theme (FOLDER/SIZExSIZE/apps/velmoria-photos.png) for the Linux desktop entry.
Deterministic: the same bytes every run.

    scripts/make-icon.py [OUTPUT]
    scripts/make-icon.py --hicolor [FOLDER]     FOLDER defaults to packaging/linux/icons
"""
import math
import struct
import sys
import zlib
from pathlib import Path


def pixel(x, y, size):
    """The colour (r, g, b, a) at the centre of pixel (x, y) of a size x size icon."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    frame = 0.06
    border = 0.14
    if not (frame <= u <= 1 - frame and frame <= v <= 1 - frame):
        return (0, 0, 0, 0)
    if not (border <= u <= 1 - border and border <= v <= 1 - border * 1.4):
        return (250, 248, 240, 255)  # the white frame of a print
    # The picture: a hill over a valley, a sun, and a sky that darkens upwards.
    hill = 0.68 + 0.07 * math.sin(u * 7.0)
    if v > hill:
        shade = int(40 * (v - hill) / (1 - hill))
        return (60 - shade, 140 - shade, 70 - shade, 255)
    if math.hypot(u - 0.66, v - 0.36) < 0.1:
        return (255, 205, 60, 255)
    t = (v - border) / (hill - border)
    return (int(40 + 120 * t), int(90 + 110 * t), int(200 + 40 * t), 255)


def rows(size):
    return [[pixel(x, y, size) for x in range(size)] for y in range(size)]


def bmp_entry(size):
    """A 32-bit DIB as icons hold it: header (twice the height), BGRA rows bottom up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows(size)) for r, g, b, a in row)
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + bytes(mask_row * size)


def png_entry(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--hicolor":
        folder = Path(sys.argv[2] if len(sys.argv) > 2 else "packaging/linux/icons")
        for size in HICOLOR_SIZES:
            path = folder / f"{size}x{size}" / "apps" / "velmoria-photos.png"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(png_entry(size))
        return
    output = Path(sys.argv[1] if len(sys.argv) > 1 else "src/app/velmoria-photos.ico")
    images = [(size, bmp_entry(size)) for size in (16, 32, 48)] + [(256, png_entry(256))]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    data = b""
    for size, image in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset + len(data))
        data += image
    output.write_bytes(directory + data)


if __name__ == "__main__":
    main()
