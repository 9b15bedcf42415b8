#!/usr/bin/env python3
"""Draws the program icon: one 32 x 32 image, 8 bits per pixel with a
256-colour palette, written as jitterstrike.ico.

The picture is the game in small: a craft drawn as a jittery outline in
shifting colours, firing at two outlined enemies on a dark field. The jitter
comes from a fixed seed, so the same file comes out every time.

Usage: make_icon.py [output.ico]   (default: jitterstrike.ico beside this script)
       make_icon.py --png output.png
       make_icon.py --argb output.h
The PNG is the same picture for Linux desktops, index 0 transparent; the
header holds it as 0xAARRGGBB words, row by row, for the X11 backend's
window icon (_NET_WM_ICON).
"""
import colorsys
import os
import struct
import sys
import zlib

SIZE = 32


class Jitter:
    """A small linear congruential generator: the same numbers on every
    Python, unlike anything that depends on the library's internals."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def below(self, n):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) % n


def palette():
    """Index 0 is the transparent black; 1..15 a ramp of dark blues for the
    field; 16..255 a hue circle at full brightness for the figures."""
    colours = [(0, 0, 0)]
    for i in range(1, 16):
        colours.append((i * 2, i * 3, 10 + i * 6))
    for i in range(240):
        r, g, b = colorsys.hsv_to_rgb(i / 240.0, 0.85, 1.0)
        colours.append((int(r * 255), int(g * 255), int(b * 255)))
    assert len(colours) == 256
    return colours


def hue(degrees):
    return 16 + int((degrees % 360) * 240 / 360)


class Canvas:
    def __init__(self):
        self.pixels = [[0] * SIZE for _ in range(SIZE)]

    def plot(self, x, y, colour):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            self.pixels[y][x] = colour

    def line(self, x0, y0, x1, y1, colour):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.plot(x0, y0, colour)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, points, colours):
        for i, (x0, y0) in enumerate(points):
            x1, y1 = points[(i + 1) % len(points)]
            self.line(x0, y0, x1, y1, colours[i % len(colours)])

    def ellipse(self, cx, cy, rx, ry, colour, steps=48):
        import math
        last = None
        for i in range(steps + 1):
            a = 2 * math.pi * i / steps
            p = (int(round(cx + rx * math.cos(a))), int(round(cy + ry * math.sin(a))))
            if last is not None:
                self.line(last[0], last[1], p[0], p[1], colour)
            last = p


def draw():
    jitter = Jitter(2001)
    c = Canvas()
    # A faint field of stars, so the icon reads as a scene.
    for _ in range(14):
        c.plot(jitter.below(SIZE), jitter.below(SIZE), 4 + jitter.below(11))

    def j(v):
        return v + jitter.below(3) - 1

    # The craft, pointing up, its hull drawn twice with offsets: the
    # jittering outline of the game.
    hull = [(15, 12), (25, 29), (15, 24), (5, 29)]
    for pass_ in range(2):
        pts = [(j(x), j(y)) for x, y in hull]
        c.polygon(pts, [hue(180 + 40 * pass_ + 25 * i) for i in range(len(pts))])
    c.ellipse(15, 22, 2, 2, hue(300))
    # Enemies: outlined rings of different sizes.
    c.ellipse(24, 7, 5, 4, hue(0))
    c.ellipse(24, 7, 2, 2, hue(30))
    c.ellipse(8, 6, 3, 3, hue(60))
    # Shots on their way.
    for (x, y), h in (((18, 10), 120), ((20, 7), 100), ((11, 10), 140)):
        c.line(x, y, x + 1, y - 1, hue(h))
    return c.pixels


def ico(pixels, colours):
    xor_rows = []
    and_rows = []
    for y in reversed(range(SIZE)):  # bottom-up rows
        row = pixels[y]
        xor_rows.append(bytes(row))
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if row[x] == 0 else 0)
        and_rows.append(struct.pack(">I", bits))  # 32 bits: already 4-byte aligned
    xor = b"".join(xor_rows)
    mask = b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 8, 0, len(xor) + len(mask), 0, 0, 256, 0)
    table = b"".join(struct.pack("BBBB", b, g, r, 0) for r, g, b in colours)
    image = header + table + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    # Width and height 32, colour count 0 (256 colours), one plane, 8 bits.
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def png(pixels, colours):
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # no filter
        for index in row:
            r, g, b = colours[index]
            raw += bytes((r, g, b, 0 if index == 0 else 255))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    # 8 bits per channel, colour type 6 (RGBA).
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def argb(pixels, colours):
    """The picture as 0xAARRGGBB words, index 0 transparent."""
    words = []
    for row in pixels:
        for index in row:
            r, g, b = colours[index]
            words.append((0 if index == 0 else 0xFF000000) | r << 16 | g << 8 | b)
    return words


def argb_header(words):
    lines = ["// Drawn by resources/make_icon.py --argb: the program icon, 0xAARRGGBB, row by row.",
             "#pragma once", "#include <cstdint>",
             "constexpr int kJitterstrikeIconSize = %d;" % SIZE,
             "constexpr std::uint32_t kJitterstrikeIconArgb[%d] = {" % len(words)]
    for i in range(0, len(words), 8):
        lines.append("    " + " ".join("0x%08x," % w for w in words[i:i + 8]))
    lines.append("};")
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    if len(sys.argv) == 3 and sys.argv[1] == "--argb":
        with open(sys.argv[2], "w") as f:
            f.write(argb_header(argb(draw(), palette())))
        return
    if len(sys.argv) == 3 and sys.argv[1] == "--png":
        with open(sys.argv[2], "wb") as f:
            f.write(png(draw(), palette()))
        return
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "jitterstrike.ico")
    data = ico(draw(), palette())
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
