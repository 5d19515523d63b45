#!/usr/bin/python3
"""Makes the probe skin of the tests: every PNG, GIF and icon the windows load by number, as the rows
of SkinTable.tsv give them. The program never ships these pictures (its skin is composed from the icon
theme at start); tests link them so that a picture probe tells which picture and which frame was drawn.

Each picture is drawn here at the size and with the frame count the code expects, in plain colours
made from its number and frame:
  - strips ("frames" > 1) hold equal cells side by side; cell f of picture n is filled with
    FrameColour(n, f), its four corner pixels transparent; the overlay cell of a strip (the fifth of
    five, the eighth of eight) is wholly transparent;
  - tiles ("tile") are vertical gradients, one colour a row (RowColour);
  - plain pictures are filled with FrameColour(n, 0) and a 1-pixel frame of 50 % alpha;
  - numbered strips ("strip") are strips whose cells also carry their frame number in black 3 x 5
    digits at (2, 2), so that a test that grabs a drawn cell can read which frame it was;
  - row pictures ("rows") hold one given grey a row;
  - cell strips ("cells") are strips without an overlay cell: every cell is drawn.
GIFs are animations of "frames" pictures, each filled with FrameColour(n, f).

  MakeSkinPictures.py --list         the resource paths, one a line (for the resource list)
  MakeSkinPictures.py OUTDIR         writes png/<n>.png, gif/<n>.gif and ico/<n>.png under OUTDIR
"""
import os
import struct
import sys
import zlib

TABLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "guiutils", "res", "SkinTable.tsv")


def ReadTable(path=TABLE):
    """The skin's rows as (kind, number, width, height, frames, note). The country flags (role "flags")
    are made by the flags' own maker."""
    rows = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            if not line.strip() or line.startswith("#"):
                continue
            number, kind, width, height, frames, role, _icons, note = line.rstrip("\n").split("\t")
            if role == "flags":
                continue
            rows.append((kind, int(number), int(width), int(height), int(frames), "" if note == "-" else note))
    return rows


PICTURES = ReadTable()


def FrameColour(number, frame):
    """An opaque (r, g, b) for cell `frame` of picture `number`; the cells of one strip differ in red."""
    return ((40 + 50 * frame) % 256, (number * 37) % 200 + 40, (number * 91) % 200 + 40)


def RowColour(number, y):
    """Rows of tall tiles stop at white."""
    base = 60 if number == 2209 else 150
    return (min(base + y, 255), min(base + y, 255), min(base + 2 * y, 255))


# Six grey rows: from mid grey down to black in the fifth row, the sixth dark grey.
ROWS = {9339: [128, 96, 64, 32, 0, 48],
        # The hub's source column: dark grey, darkest at its foot.
        14019: [max(14, 46 - y // 18) for y in range(586)]}

# 3 x 5 digits, one text a row, "#" set.
DIGITS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", "###", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", "..#", "..#", "..#"],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
}


def DrawNumber(rows, left, top, number):
    """Black digits of `number` with their top-left at (left, top), 4 pixels a digit."""
    for i, digit in enumerate(str(number)):
        for dy, line in enumerate(DIGITS[digit]):
            for dx, c in enumerate(line):
                if c == "#":
                    rows[top + dy][left + 4 * i + dx] = (0, 0, 0, 255)


def Png(width, height, pixels):
    """pixels: rows of (r, g, b, a)."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def Chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + Chunk(b"IHDR", header) + Chunk(b"IDAT", zlib.compress(raw, 9)) + Chunk(b"IEND", b"")


def StripPixels(number, width, height, frames, with_overlay=True):
    cell = width // frames
    overlay = frames - 1 if with_overlay and frames in (5, 8) else -1
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            f = min(x // cell, frames - 1)
            cx = x - f * cell
            corner = cx in (0, cell - 1) and y in (0, height - 1)
            if f == overlay or corner:
                row.append((0, 0, 0, 0))
            else:
                row.append(FrameColour(number, f) + (255,))
        rows.append(row)
    return rows


def PlainPixels(number, width, height):
    r, g, b = FrameColour(number, 0)
    rows = []
    for y in range(height):
        edge_y = y in (0, height - 1)
        rows.append([(r, g, b, 128 if edge_y or x in (0, width - 1) else 255) for x in range(width)])
    return rows


def Gif(number, width, height, frames):
    """An animated GIF, one colour a frame, looping, 100 ms a frame. LZW is sent as 7-bit literals with
    a clear code every 120 codes, so that the code width stays 8 bits."""
    colours = [FrameColour(number, f) for f in range(frames)]
    palette = b"".join(bytes(c) for c in colours) + b"\x00" * 3 * (128 - frames)
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0) + palette)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    clear, end = 128, 129
    for f in range(frames):
        out += b"\x21\xf9\x04\x00" + struct.pack("<H", 10) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        codes = []
        for i in range(width * height):
            if i % 120 == 0:
                codes.append(clear)
            codes.append(f)
        codes.append(end)
        data = bytes(codes)  # 8-bit codes: one byte each
        out += b"\x07"
        for at in range(0, len(data), 255):
            block = data[at:at + 255]
            out += bytes([len(block)]) + block
        out += b"\x00"
    out += b"\x3b"
    return bytes(out)


def Path(kind, number):
    return {"png": "png/%d.png", "strip": "png/%d.png", "rows": "png/%d.png", "tile": "png/%d.png", "cells": "png/%d.png", "gif": "gif/%d.gif", "ico": "ico/%d.png"}[kind] % number


def Main():
    if len(sys.argv) == 2 and sys.argv[1] == "--list":
        for kind, number, *_ in PICTURES:
            print(Path(kind, number))
        return
    outdir = sys.argv[1]
    for sub in ("png", "gif", "ico"):
        os.makedirs(os.path.join(outdir, sub), exist_ok=True)
    for kind, number, width, height, frames, _ in PICTURES:
        if kind == "gif":
            data = Gif(number, width, height, frames)
        elif kind == "tile":
            data = Png(width, height, [[RowColour(number, y) + (255,)] * width for y in range(height)])
        elif kind == "rows":
            data = Png(width, height, [[(g, g, g, 255)] * width for g in ROWS[number]])
        elif kind == "strip":
            pixels = StripPixels(number, width, height, frames)
            for f in range(frames):
                DrawNumber(pixels, f * (width // frames) + 2, 2, f)
            data = Png(width, height, pixels)
        elif kind == "cells":
            data = Png(width, height, StripPixels(number, width, height, frames, False))
        elif frames > 1:
            data = Png(width, height, StripPixels(number, width, height, frames))
        else:
            data = Png(width, height, PlainPixels(number, width, height))
        with open(os.path.join(outdir, Path(kind, number)), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    Main()
