#!/usr/bin/env python3
"""Draws the sample saved photos in examples/: colour bars, gradients and shapes.

Each file is the game's saved-photo layout: the little-endian header word 0x000300E4, 224 bytes
we leave zero, then 256 x 256 pixels of red, green, blue from the top row down.
"""
import math
import pathlib
import struct

SIZE = 256
HEADER = struct.pack("<I", 228 + SIZE * SIZE * 3) + bytes(224)


def colour_bars(x, y):
    bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
            (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
    if y >= 192:
        level = x  # a grey ramp along the bottom
        return level, level, level
    return bars[x * len(bars) // SIZE]


def gradient(x, y):
    return x, y, 255 - (x + y) // 2


def shapes(x, y):
    colour = (30, 40, 90)  # night sky
    if (x - 170) ** 2 + (y - 80) ** 2 < 40 ** 2:
        colour = (250, 220, 80)  # moon
    if y > 200 - 30 * math.sin(x / 40):
        colour = (40, 140, 60)  # hills
    if 40 <= x < 110 and 140 <= y < 210:
        colour = (180, 60, 50)  # house
        if 60 <= x < 80 and 170 <= y < 210:
            colour = (90, 50, 30)  # door
    if 105 <= y < 140 and abs(x - 75) * 35 <= (y - 105) * 45:
        colour = (120, 30, 30)  # roof
    return colour


def checkerboard(x, y):
    return (230, 230, 230) if (x // 16 + y // 16) % 2 else (20, 20, 20)


def rings(x, y):
    r = math.hypot(x - 128, y - 128)
    v = int(127.5 + 127.5 * math.cos(r / 4))
    return v, 255 - v, (x * 255) // (SIZE - 1)


PICTURES = {
    "colour-bars": colour_bars,
    "gradient": gradient,
    "shapes": shapes,
    "checkerboard": checkerboard,
    "rings": rings,
}


def photo(draw):
    pixels = bytearray()
    for y in range(SIZE):
        for x in range(SIZE):
            pixels.extend(draw(x, y))
    return HEADER + bytes(pixels)


def main():
    folder = pathlib.Path(__file__).resolve().parent.parent / "examples"
    folder.mkdir(exist_ok=True)
    for name, draw in PICTURES.items():
        (folder / name).write_bytes(photo(draw))


if __name__ == "__main__":
    main()
