#!/usr/bin/env python3
"""Writes N saved photos into a folder, each a variation of the drawn sample pictures.

Usage: make_photos.py FOLDER N
"""
import pathlib
import sys

HEADER = 228


def main():
    folder = pathlib.Path(sys.argv[1])
    count = int(sys.argv[2])
    examples = pathlib.Path(__file__).resolve().parent.parent / "examples"
    bases = [p.read_bytes() for p in sorted(examples.iterdir()) if p.suffix != ".bmp"]
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        base = bases[i % len(bases)]
        header, pixels = base[:HEADER], base[HEADER:]
        # Shift the picture by i rows and every value by i, so no two photos are alike.
        shift = (i * 768 * 7) % len(pixels)
        table = bytes((v + i) % 256 for v in range(256))
        pixels = (pixels[shift:] + pixels[:shift]).translate(table)
        (folder / f"photo{i:05d}").write_bytes(header + pixels)


if __name__ == "__main__":
    main()
