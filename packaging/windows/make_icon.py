#!/usr/bin/env python3
"""Draws the program's icon (packaging/windows/ozmirimport.ico): a blue
rounded square with an arrow going down into a tray. Run again after changing
the drawing; the build uses the committed .ico."""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
BLUE = (31, 78, 140)
WHITE = (255, 255, 255)


def inside(x, y):
    """The colour at (x, y) in a 1x1 square, or None outside the icon."""
    r = 0.18  # corner radius
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    # The arrow: a shaft and a head pointing down.
    if 0.44 <= x <= 0.56 and 0.18 <= y <= 0.50:
        return WHITE
    if 0.46 <= y <= 0.66 and abs(x - 0.5) <= (0.66 - y) * 1.1:
        return WHITE
    # The tray: a U under the arrow.
    if 0.72 <= y <= 0.80 and 0.22 <= x <= 0.78:
        return WHITE
    if 0.56 <= y <= 0.80 and (0.22 <= x <= 0.30 or 0.70 <= x <= 0.78):
        return WHITE
    return BLUE


def render(n, samples=4):
    rows = []
    for py in range(n):
        row = bytearray([0])  # PNG filter: none
        for px in range(n):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = inside((px + (sx + 0.5) / samples) / n, (py + (sy + 0.5) / samples) / n)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 255
            k = samples * samples
            a = acc[3] // k
            if a:
                row += bytes([acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], a])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(n):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(render(n), 9)) + chunk(b"IEND", b"")


def ico(sizes):
    images = [png(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    target = sys.argv[1] if len(sys.argv) > 1 else "ozmirimport.ico"
    with open(target, "wb") as f:
        f.write(ico(SIZES))
