#!/usr/bin/python3
"""Draws the cursors and the toolbar logo that the program loads from system/cur.

Writes, relative to the repository root:
  system/cur/12.cur    cross-hair cursor of the drawing panel, hot spot in the centre
  system/cur/sadd.cur  "place dot" cursor: an arrow with a small dot and plus sign,
                       hot spot at the arrow's tip
  system/cur/QVMT.bmp  48 x 48 logo of the toolbar's home button: a grid of LED dots
                       wired in serpentine order

Only the standard library is used, so the pictures can be redrawn anywhere:
    /usr/bin/python3 tools/make_images.py
"""

import colorsys
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "system", "cur")

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)


class Canvas:
    """A small RGBA picture, origin top-left."""

    def __init__(self, width, height, fill=CLEAR):
        self.width = width
        self.height = height
        self.px = [[fill for _ in range(width)] for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.px[y][x] = colour

    def get(self, x, y):
        return self.px[y][x]

    def disc(self, cx, cy, radius, colour):
        r2 = radius * radius
        for y in range(self.height):
            for x in range(self.width):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r2:
                    self.px[y][x] = colour

    def outline(self, colour):
        """Give every opaque shape a one-pixel border of `colour`."""
        border = []
        for y in range(self.height):
            for x in range(self.width):
                if self.px[y][x][3] != 0:
                    continue
                for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1),
                               (-1, -1), (1, -1), (-1, 1), (1, 1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < self.width and 0 <= ny < self.height \
                            and self.px[ny][nx][3] != 0:
                        border.append((x, y))
                        break
        for x, y in border:
            self.px[y][x] = colour


def cursor_bytes(canvas, hot_x, hot_y):
    """Windows .CUR file: one 32-bit image with its XOR (colour) and AND masks."""
    w, h = canvas.width, canvas.height
    xor = bytearray()
    for y in range(h - 1, -1, -1):  # DIB rows run bottom-up
        for x in range(w):
            r, g, b, a = canvas.get(x, y)
            if a == 0:
                r = g = b = 0
            xor += bytes((b, g, r, a))
    and_row = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(and_row)
        for x in range(w):
            if canvas.get(x, y)[3] == 0:  # transparent: keep the screen pixel
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    dib = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0,
                      len(xor) + len(mask), 0, 0, 0, 0) + xor + mask
    header = struct.pack("<HHH", 0, 2, 1)  # reserved, type 2 = cursor, one image
    entry = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, hot_x, hot_y,
                        len(dib), 6 + 16)
    return header + entry + dib


def bmp_bytes(canvas):
    """24-bit Windows bitmap, rows bottom-up and padded to four bytes."""
    w, h = canvas.width, canvas.height
    stride = (w * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b, _ = canvas.get(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        pixels += row
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels),
                       2835, 2835, 0, 0)
    offset = 14 + len(info)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + pixels


def cross_hair():
    """White cross with a black border, open in the middle, hot spot (16, 16)."""
    c = Canvas(32, 32)
    centre = 16
    for i in range(2, 31):
        if abs(i - centre) <= 2:
            continue
        c.set(i, centre, WHITE)
        c.set(centre, i, WHITE)
    c.set(centre, centre, WHITE)
    c.outline(BLACK)
    return c, (centre, centre)


ARROW = [
    "W",
    "WW",
    "WWW",
    "WWWW",
    "WWWWW",
    "WWWWWW",
    "WWWWWWW",
    "WWWWWWWW",
    "WWWWWWWWW",
    "WWWWWWWWWW",
    "WWWWWW",
    "WWW WWW",
    "WW   WW",
    "W     WW",
    "       WW",
]


def place_dot():
    """Arrow with its tip at (1, 1) and a magenta LED dot carrying a plus sign."""
    c = Canvas(32, 32)
    for row, line in enumerate(ARROW):
        for col, ch in enumerate(line):
            if ch == "W":
                c.set(1 + col, 1 + row, WHITE)
    dot = (255, 0, 255, 255)  # the colour of a port's first pixel
    c.disc(23, 23, 5.7, dot)
    for i in range(-3, 4):
        c.set(23 + i, 23, WHITE)
        c.set(23, 23 + i, WHITE)
    c.outline(BLACK)
    return c, (1, 1)


def logo():
    """6 x 6 LED dots in rainbow colours on a dark ground, wired in S order."""
    size, n, pitch, first = 48, 6, 8, 4
    c = Canvas(size, size, (18, 20, 32, 255))
    wire = (90, 96, 110, 255)
    centres = [first + i * pitch for i in range(n)]
    for row, y in enumerate(centres):
        for x in range(centres[0], centres[-1] + 1):
            c.set(x, y, wire)
        if row + 1 < n:
            x = centres[-1] if row % 2 == 0 else centres[0]
            for yy in range(y, centres[row + 1] + 1):
                c.set(x, yy, wire)
    for row, y in enumerate(centres):
        for col, x in enumerate(centres):
            hue = (row + col) / (2 * n - 1) * 0.85
            r, g, b = colorsys.hsv_to_rgb(hue, 1.0, 1.0)
            c.disc(x, y, 2.6, (int(r * 255), int(g * 255), int(b * 255), 255))
    return c


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    cross, hot = cross_hair()
    dot, dot_hot = place_dot()
    files = {
        "12.cur": cursor_bytes(cross, *hot),
        "sadd.cur": cursor_bytes(dot, *dot_hot),
        "QVMT.bmp": bmp_bytes(logo()),
    }
    for name, data in files.items():
        path = os.path.join(OUT_DIR, name)
        with open(path, "wb") as f:
            f.write(data)
        print(f"{path}: {len(data)} bytes")


if __name__ == "__main__":
    main()
