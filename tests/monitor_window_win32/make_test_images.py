#!/usr/bin/env python3
"""Writes the plain-coloured icons and bitmaps of the window tests' image library:
    make_test_images.py OUT_FOLDER
Each image is one solid colour, so a test can tell by a pixel which image was
painted where."""

import os
import struct
import sys

# id: (width, height, (red, green, blue))
BITMAPS = {
    114: (100, 60, (255, 0, 255)),
    10003: (100, 60, (0, 255, 255)),
    157: (8, 8, (255, 0, 0)),
    158: (8, 8, (255, 255, 0)),
    168: (8, 8, (0, 160, 0)),
    169: (8, 8, (0, 0, 200)),
}
ICONS = {
    129: (32, 32, (200, 40, 40)),
    117: (16, 16, (40, 40, 200)),
}


def dib(width, height, colour, bits):
    """A bottom-up DIB: header and pixels (24 or 32 bits per pixel)."""
    red, green, blue = colour
    if bits == 24:
        row = bytes([blue, green, red]) * width
        row += b"\0" * ((4 - len(row) % 4) % 4)
    else:
        row = bytes([blue, green, red, 255]) * width
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(row) * height, 2835,
                         2835, 0, 0)
    return header, row * height


def write_bitmap(path, width, height, colour):
    header, pixels = dib(width, height, colour, 24)
    offset = 14 + len(header)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset))
        f.write(header + pixels)


def write_icon(path, width, height, colour):
    header, pixels = dib(width, height, colour, 32)
    # An icon's DIB header counts the colour and the mask rows together.
    header = header[:8] + struct.pack("<i", height * 2) + header[12:]
    mask_row = b"\0" * (((width + 31) // 32) * 4)
    image = header + pixels + mask_row * height
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1))
        f.write(struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), 22))
        f.write(image)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for number, (width, height, colour) in BITMAPS.items():
        write_bitmap(os.path.join(out, "bitmap_%d.bmp" % number), width, height, colour)
    for number, (width, height, colour) in ICONS.items():
        write_icon(os.path.join(out, "icon_%d.ico" % number), width, height, colour)


main()
