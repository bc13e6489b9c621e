#!/usr/bin/python3
"""Makes the desktop icon from the committed artwork: the maker's round badge,
cut out of the front panel (resources/model/Background.png) on a transparent
background and scaled to 128 x 128.

Run from anywhere:  /usr/bin/python3 tools/assets/artwork/make_icon.py
Uses only Python's standard library; the output is the same on every run and
is committed as resources/vandrel-rx12.png.
"""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SOURCE = os.path.join(ROOT, "resources", "model", "Background.png")
TARGET = os.path.join(ROOT, "resources", "vandrel-rx12.png")

# The badge in editor pixels (x, y, w, h), as generate_artwork.py places it;
# the panel picture is drawn at twice the editor's size.
BADGE = (115, 105, 75, 75)
PICTURE_SCALE = 2
SIZE = 128


def read_png(path):
    """Returns (width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG file"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, "unsupported PNG layout"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 255
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
                line[i] = (line[i] + predictor) & 255
        previous = line
        if channels == 3:
            line = bytearray(b"".join(bytes(line[x * 3:x * 3 + 3]) + b"\xff" for x in range(width)))
        rows.append(line)
    return width, height, rows


def write_png(path, size, pixels):
    """Writes size x size RGBA pixels (a flat list of 4-tuples) without any time stamp."""
    raw = b"".join(b"\x00" + bytes(v for p in pixels[y * size:(y + 1) * size] for v in p) for y in range(size))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def main():
    _, _, rows = read_png(SOURCE)
    cx = (BADGE[0] + BADGE[2] / 2.0) * PICTURE_SCALE
    cy = (BADGE[1] + BADGE[3] / 2.0) * PICTURE_SCALE
    radius = BADGE[2] / 2.0 * PICTURE_SCALE
    # Each icon pixel averages 4 x 4 samples of the badge's square (bilinear
    # picks from the panel); samples outside the rim's circle are transparent,
    # which gives the round edge its smoothing.
    pixels = []
    step = 2.0 * radius / SIZE
    for y in range(SIZE):
        for x in range(SIZE):
            total, weight, count = [0.0, 0.0, 0.0], 0.0, 0
            for sy in range(4):
                for sx in range(4):
                    count += 1
                    px = cx - radius + (x + (sx + 0.5) / 4) * step
                    py = cy - radius + (y + (sy + 0.5) / 4) * step
                    if (px - cx) ** 2 + (py - cy) ** 2 > radius ** 2:
                        continue
                    ix, iy = int(px - 0.5), int(py - 0.5)
                    fx, fy = px - 0.5 - ix, py - 0.5 - iy
                    for ox, oy, w in ((0, 0, (1 - fx) * (1 - fy)), (1, 0, fx * (1 - fy)),
                                      (0, 1, (1 - fx) * fy), (1, 1, fx * fy)):
                        row = rows[iy + oy]
                        a = row[(ix + ox) * 4 + 3] / 255.0
                        for c in range(3):
                            total[c] += row[(ix + ox) * 4 + c] * a * w
                        weight += a * w
            alpha = weight / count
            colour = tuple(int(round(t / weight)) if weight > 0 else 0 for t in total)
            pixels.append(colour + (int(round(alpha * 255)),))
    write_png(TARGET, SIZE, pixels)
    print(TARGET)


if __name__ == "__main__":
    main()
