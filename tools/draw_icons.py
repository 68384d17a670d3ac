#!/usr/bin/env python3
"""Draws Korvo's application icons into icons/: a rounded warm square with a stylised K.

Run once by hand when the design changes; the PNG, ICNS and ICO files it writes are committed.
Only the standard library is used: shapes are rasterised with 4x4 supersampling.
"""
import struct
import sys
import zlib
from pathlib import Path

BACKGROUND = (0x2B, 0x4C, 0x7E)   # deep blue
MARK = (0xF7, 0xF2, 0xE8)         # the warm off-white of the placeholder page


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def near_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2


def sample(x, y):
    """Colour and coverage of one point of the unit square."""
    if not inside_rounded_square(x, y, 0.22):
        return None
    stroke = 0.075
    if (near_segment(x, y, 0.34, 0.24, 0.34, 0.76, stroke)
            or near_segment(x, y, 0.36, 0.52, 0.68, 0.24, stroke)
            or near_segment(x, y, 0.45, 0.45, 0.69, 0.76, stroke)):
        return MARK
    return BACKGROUND


def render(size):
    rows = []
    n = 4
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    colour = sample((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    if colour:
                        r += colour[0]; g += colour[1]; b += colour[2]; a += 1
            if a:
                row += bytes([r // a, g // a, b // a, a * 255 // (n * n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(render(size))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    for size, data in images:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in images)


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "icons")
    out.mkdir(parents=True, exist_ok=True)
    images = {size: png(size) for size in (16, 32, 64, 128, 256, 512)}
    (out / "32x32.png").write_bytes(images[32])
    (out / "128x128.png").write_bytes(images[128])
    (out / "128x128@2x.png").write_bytes(images[256])
    (out / "icon.icns").write_bytes(icns([(b"icp4", images[16]), (b"icp5", images[32]), (b"icp6", images[64]),
                                          (b"ic07", images[128]), (b"ic08", images[256]), (b"ic09", images[512])]))
    (out / "icon.ico").write_bytes(ico([(16, images[16]), (32, images[32]), (256, images[256])]))


if __name__ == "__main__":
    main()
