#!/usr/bin/env python3
"""Makes docs/example.png, the picture the README shows: the tool's BMP picture of the sample
photo examples/shapes, as PNG (which every Markdown viewer shows). Deterministic.

    scripts/make-readme-picture.py [TOOL]     TOOL defaults to build/velmoria-photos
"""
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

project = Path(__file__).resolve().parent.parent


def bmp_rows(data):
    """The rows, top first, of a 24-bit uncompressed BMP, as RGB bytes."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits != 24 or compression != 0:
        raise ValueError("not a 24-bit uncompressed BMP")
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(bytes(rgb))
    return width, abs(height), rows if height < 0 else rows[::-1]


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    tool = Path(sys.argv[1] if len(sys.argv) > 1 else project / "build" / "velmoria-photos")
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(project / "examples" / "shapes", folder)
        subprocess.run([str(tool), folder], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       check=True)
        picture = (Path(folder) / "shapes.bmp").read_bytes()
    (project / "docs" / "example.png").write_bytes(png(*bmp_rows(picture)))


if __name__ == "__main__":
    main()
