#!/usr/bin/env python3
"""Writes qm384_demo.ico beside this script: one picture, a panel with three bars, as
32 x 32 in 16 colours, 16 x 16 in 16 colours and 32 x 32 in two colours.

The picture is drawn once on a 16 x 16 grid; the 32 x 32 images double it."""
import os
import struct

# The picture: '.' transparent, 'K' frame, 'B' panel, 'G' bar, 'Y' the top of a bar.
PICTURE = [
    "................",
    ".KKKKKKKKKKKKKK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBBBBBBBK.",
    ".KBBBBBBYYBBBBK.",
    ".KBBBBBBGGBBBBK.",
    ".KBBBBBBGGBYYBK.",
    ".KBBBBBBGGBGGBK.",
    ".KBBYYBBGGBGGBK.",
    ".KBBGGBBGGBGGBK.",
    ".KBBGGBBGGBGGBK.",
    ".KBBGGBBGGBGGBK.",
    ".KBBGGBBGGBGGBK.",
    ".KBBBBBBBBBBBBK.",
    ".KKKKKKKKKKKKKK.",
    "................",
]

# The standard 16-colour palette, as (blue, green, red).
PALETTE_16 = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]
# Palette index of each mark; transparent pixels are black under a set mask bit.
COLOURS_16 = {".": 0, "K": 0, "B": 4, "G": 10, "Y": 11}
PALETTE_2 = [(0, 0, 0), (255, 255, 255)]
COLOURS_2 = {".": 0, "K": 0, "B": 1, "G": 0, "Y": 0}


def scaled(picture, factor):
    return ["".join(mark * factor for mark in row) for row in picture for _ in range(factor)]


def packed_rows(rows, bits):
    """Bottom-up rows of palette indices at `bits` per pixel, each padded to 4 bytes."""
    data = b""
    for row in reversed(rows):
        value, count, line = 0, 0, bytearray()
        for index in row:
            value = (value << bits) | index
            count += bits
            if count == 8:
                line.append(value)
                value, count = 0, 0
        line.extend(b"\0" * (-len(line) % 4))
        data += bytes(line)
    return data


def image(picture, palette, colours, bits):
    size = len(picture)
    pixels = [[colours[mark] for mark in row] for row in picture]
    mask = [[1 if mark == "." else 0 for mark in row] for row in picture]
    xor = packed_rows(pixels, bits)
    and_mask = packed_rows(mask, 1)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0,
                         len(xor) + len(and_mask), 0, 0, len(palette), 0)
    colour_table = b"".join(struct.pack("<BBBB", b, g, r, 0) for b, g, r in palette)
    return size, len(palette), bits, header + colour_table + xor + and_mask


def main():
    images = [
        image(scaled(PICTURE, 2), PALETTE_16, COLOURS_16, 4),
        image(PICTURE, PALETTE_16, COLOURS_16, 4),
        image(scaled(PICTURE, 2), PALETTE_2, COLOURS_2, 1),
    ]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, bodies = b"", b""
    for size, colours, bits, body in images:
        entries += struct.pack("<BBBBHHII", size, size, colours, 0, 1, bits, len(body), offset)
        bodies += body
        offset += len(body)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "qm384_demo.ico")
    with open(path, "wb") as out:
        out.write(directory + entries + bodies)


if __name__ == "__main__":
    main()
