#!/usr/bin/env python3
"""A Pillow batch conversion of a folder of saved photos, as a user might write it.

Usage: pillow_convert.py FOLDER [PROCESSES]    with PROCESSES, on a multiprocessing.Pool of them
"""
import multiprocessing
import os
import sys

from PIL import Image

HEADER = 228
PIXELS = 256 * 256 * 3


def convert(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\xe4\x00\x03\x00":
        return
    pixels = data[HEADER:HEADER + PIXELS].ljust(PIXELS, b"\0")
    picture = Image.frombytes("RGB", (256, 256), pixels)
    picture.resize((320, 228), Image.BICUBIC).save(path + ".bmp", "BMP")


def main():
    folder = sys.argv[1]
    paths = [os.path.join(folder, name) for name in os.listdir(folder)]
    if len(sys.argv) > 2:
        with multiprocessing.Pool(int(sys.argv[2])) as pool:
            pool.map(convert, paths, chunksize=16)
    else:
        for path in paths:
            convert(path)


if __name__ == "__main__":
    main()
