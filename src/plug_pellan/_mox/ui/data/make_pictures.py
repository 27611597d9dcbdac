#!/usr/bin/env python3
"""Writes the plug-in's pictures (run once; the PNG files are kept beside it).

chevron2.png           32 x 32, an expander chevron
symbols_lowercase.png  512 x 32, the rate-group icons: 28 cells of 12 pixels
                       in the top 24 rows, upside down: an empty box (fitted
                       freely), a box with a solid square (held fixed), then
                       the letters a to z (linked groups)
symbol_fixed.png       64 x 64, two 32-pixel states in the top 33 rows: an
                       open and a closed padlock (parameter free or fixed)
afit0.png .. afit17.png
                       100 x 60, the shape of each analytic fit function by
                       its code (0: axes only, no function chosen)
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# 5 x 7 lowercase letters, one text per row, '#' set.
LETTERS = {
    'a': ["     ", "     ", " ### ", "    #", " ####", "#   #", " ####"],
    'b': ["#    ", "#    ", "#### ", "#   #", "#   #", "#   #", "#### "],
    'c': ["     ", "     ", " ### ", "#    ", "#    ", "#    ", " ### "],
    'd': ["    #", "    #", " ####", "#   #", "#   #", "#   #", " ####"],
    'e': ["     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "],
    'f': ["  ## ", " #   ", "#### ", " #   ", " #   ", " #   ", " #   "],
    'g': ["     ", " ####", "#   #", "#   #", " ####", "    #", " ### "],
    'h': ["#    ", "#    ", "#### ", "#   #", "#   #", "#   #", "#   #"],
    'i': ["  #  ", "     ", " ##  ", "  #  ", "  #  ", "  #  ", " ### "],
    'j': ["   # ", "     ", "  ## ", "   # ", "   # ", "#  # ", " ##  "],
    'k': ["#    ", "#    ", "#  # ", "# #  ", "##   ", "# #  ", "#  # "],
    'l': [" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    'm': ["     ", "     ", "## # ", "# # #", "# # #", "# # #", "# # #"],
    'n': ["     ", "     ", "#### ", "#   #", "#   #", "#   #", "#   #"],
    'o': ["     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "],
    'p': ["     ", "#### ", "#   #", "#   #", "#### ", "#    ", "#    "],
    'q': ["     ", " ####", "#   #", "#   #", " ####", "    #", "    #"],
    'r': ["     ", "     ", "# ## ", "##   ", "#    ", "#    ", "#    "],
    's': ["     ", "     ", " ####", "#    ", " ### ", "    #", "#### "],
    't': [" #   ", " #   ", "#### ", " #   ", " #   ", " #  #", "  ## "],
    'u': ["     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"],
    'v': ["     ", "     ", "#   #", "#   #", "#   #", " # # ", "  #  "],
    'w': ["     ", "     ", "#   #", "#   #", "# # #", "# # #", " # # "],
    'x': ["     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"],
    'y': ["     ", "#   #", "#   #", "#   #", " ####", "    #", " ### "],
    'z': ["     ", "     ", "#####", "   # ", "  #  ", " #   ", "#####"],
}


def png(path, width, height, pixels):
    """pixels: rows (top first) of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                chunk(b"IEND", b""))


def canvas(width, height):
    return [[(0, 0, 0, 0)] * width for _ in range(height)]


def fill(img, x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            img[y][x] = colour


def chevron():
    img = canvas(32, 32)
    ink = (40, 48, 64, 255)
    for i in range(10):
        for t in range(3):
            fill(img, 11 + i, 6 + i + t, 12 + i, 7 + i + t, ink)
            fill(img, 11 + i, 25 - i - t, 12 + i, 26 - i - t, ink)
    return img


def group_icons():
    # The selector stretches a 12 x 24 cell over a square and draws the
    # atlas's first row at the bottom: each cell is stored upside down and
    # a glyph pixel is 2 wide and 3 tall, so the drawn icon stands upright
    # and whole. The light box has no border: a letter takes all but its
    # outer column on each side.
    img = canvas(512, 32)
    box, ink = (236, 238, 242, 255), (32, 48, 144, 255)
    for cell in range(28):
        x0 = cell * 12
        fill(img, x0, 0, x0 + 12, 24, box)
        if cell == 1:
            # Held fixed: a solid square.
            fill(img, x0 + 3, 6, x0 + 9, 18, ink)
        elif cell >= 2:
            glyph = LETTERS[chr(ord('a') + cell - 2)]
            for gy, row in enumerate(glyph):
                for gx, c in enumerate(row):
                    if c == '#':
                        top = 22 - (gy + 1) * 3
                        fill(img, x0 + 1 + gx * 2, top, x0 + 3 + gx * 2, top + 3, ink)
    return img


def padlocks():
    img = canvas(64, 64)
    body, shackle = (60, 68, 84, 255), (110, 118, 132, 255)
    for state in range(2):
        x0 = state * 32
        fill(img, x0 + 7, 16, x0 + 25, 31, body)
        fill(img, x0 + 15, 20, x0 + 17, 26, (230, 230, 230, 255))
        lift = 0 if state else 5
        fill(img, x0 + 10, 4 - lift + 5, x0 + 22, 7 - lift + 5, shackle)
        fill(img, x0 + 10, 4 - lift + 5, x0 + 13, 16, shackle)
        if state:
            fill(img, x0 + 19, 9, x0 + 22, 16, shackle)
        else:
            fill(img, x0 + 19, 4, x0 + 22, 10, shackle)
    return img


def line(img, x0, y0, x1, y1, colour, width=1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    h, w = len(img), len(img[0])
    for i in range(int(steps) + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        for dy in range(width):
            for dx in range(width):
                if 0 <= y + dy < h and 0 <= x + dx < w:
                    img[y + dy][x + dx] = colour


def _rise(t, terms):
    # Exponential phases rise: sum of a * (1 - exp(-k t)).
    return sum(a * (1 - math.exp(-k * t)) for a, k in terms)


def _sites(t, ks):
    # Stepped binding: each site saturates at its own constant.
    return sum(c / (k + c) for k, c in ((k, 10 ** (6 * t - 3)) for k in ks)) / len(ks)


# Each shape on t in [0, 1]; the picture scales it to its box.
ANALYTIC_SHAPES = {
    1: lambda t: 0.2 + 0.6 * t,
    2: lambda t: _rise(t, [(1, 5)]),
    3: lambda t: _rise(t, [(0.6, 30), (0.4, 3)]),
    4: lambda t: _rise(t, [(0.4, 60), (0.3, 10), (0.3, 1.5)]),
    5: lambda t: _rise(t, [(0.3, 80), (0.25, 20), (0.25, 4), (0.2, 1)]),
    6: lambda t: _rise(t, [(0.6, 20)]) + 0.5 * t,
    7: lambda t: _rise(t, [(0.4, 40), (0.3, 6)]) + 0.4 * t,
    8: lambda t: _rise(t, [(0.3, 60), (0.3, 12), (0.2, 3)]) + 0.3 * t,
    9: lambda t: (2 * t - 1) ** 3 - 0.6 * (2 * t - 1),
    10: lambda t: t / (0.15 + t),
    11: lambda t: 0.9 * t / (0.25 + t),
    12: lambda t: 0.3 + 0.7 * t / (0.2 + t),
    13: lambda t: min(t, 0.5) - 0.05 * math.exp(-abs(t - 0.5) * 12),
    14: lambda t: t ** 4 / (0.4 ** 4 + t ** 4),
    15: lambda t: _sites(t, [1e-2, 1e1]),
    16: lambda t: _sites(t, [1e-2, 1e0, 1e2]),
    17: lambda t: _sites(t, [1e-2, 1e-1, 1e1, 1e2]),
}


def analytic_picture(code):
    width, height = 100, 60
    img = canvas(width, height)
    fill(img, 0, 0, width, height, (250, 250, 252, 255))
    axis, ink = (110, 118, 132, 255), (32, 64, 176, 255)
    line(img, 8, 4, 8, height - 6, axis)
    line(img, 8, height - 6, width - 4, height - 6, axis)
    shape = ANALYTIC_SHAPES.get(code)
    if shape is None:
        return img
    ts = [i / 199 for i in range(200)]
    ys = [shape(t) for t in ts]
    lo, hi = min(ys), max(ys)
    span = hi - lo if hi > lo else 1.0
    points = [(11 + t * (width - 18), height - 9 - (y - lo) / span * (height - 16)) for t, y in zip(ts, ys)]
    for (xa, ya), (xb, yb) in zip(points, points[1:]):
        line(img, xa, ya, xb, yb, ink, 2)
    return img


if __name__ == "__main__":
    for code in range(18):
        png(os.path.join(HERE, "afit%d.png" % code), 100, 60, analytic_picture(code))
    png(os.path.join(HERE, "chevron2.png"), 32, 32, chevron())
    png(os.path.join(HERE, "symbols_lowercase.png"), 512, 32, group_icons())
    png(os.path.join(HERE, "symbol_fixed.png"), 64, 64, padlocks())
