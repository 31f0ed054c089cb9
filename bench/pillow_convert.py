#!/usr/bin/env python3
"""A Pillow batch conversion of a folder of saved photos, as a user might write it."""
import os
import sys

from PIL import Image

HEADER = 228
PIXELS = 256 * 256 * 3


def main():
    folder = sys.argv[1]
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        if data[:4] != b"\xe4\x00\x03\x00":
            continue
        pixels = data[HEADER:HEADER + PIXELS].ljust(PIXELS, b"\0")
        picture = Image.frombytes("RGB", (256, 256), pixels)
        picture.resize((320, 228), Image.BICUBIC).save(path + ".bmp", "BMP")


if __name__ == "__main__":
    main()
