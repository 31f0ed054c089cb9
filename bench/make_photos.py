#!/usr/bin/env python3
"""Writes N saved photos into a folder, each a variation of the drawn sample pictures; with
--similar, each the same picture but for one pixel of its own, so that their pictures agree in
all but a few bytes, and mostly in every sampled one.

Usage: make_photos.py [--similar] FOLDER N
"""
import pathlib
import sys

HEADER = 228


def main():
    args = sys.argv[1:]
    similar = args[0] == "--similar"
    if similar:
        args = args[1:]
    folder = pathlib.Path(args[0])
    count = int(args[1])
    examples = pathlib.Path(__file__).resolve().parent.parent / "examples"
    bases = [p.read_bytes() for p in sorted(examples.iterdir()) if p.suffix != ".bmp"]
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        if similar:
            header, pixels = bases[0][:HEADER], bytearray(bases[0][HEADER:])
            at = ((i * 37) % 256 * 256 + (i * 101) % 256) * 3
            pixels[at:at + 3] = bytes(((i * 7) % 256, (i * 13) % 256, (i * 29) % 256))
            (folder / f"photo{i:05d}").write_bytes(header + bytes(pixels))
            continue
        base = bases[i % len(bases)]
        header, pixels = base[:HEADER], base[HEADER:]
        # Shift the picture by i rows and every value by i, so no two photos are alike.
        shift = (i * 768 * 7) % len(pixels)
        table = bytes((v + i) % 256 for v in range(256))
        pixels = (pixels[shift:] + pixels[:shift]).translate(table)
        (folder / f"photo{i:05d}").write_bytes(header + pixels)


if __name__ == "__main__":
    main()
