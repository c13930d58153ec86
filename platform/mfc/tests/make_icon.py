#!/usr/bin/env python3
"""Writes a small 16x16 32-bit icon file (red square on blue) for the tests."""
import struct
import sys

w = h = 16
pixels = bytearray()
for y in range(h):  # bottom row first
    for x in range(w):
        inner = 4 <= x < 12 and 4 <= y < 12
        pixels += bytes((0, 0, 255, 255)) if inner else bytes((255, 0, 0, 255))
mask = bytes(4 * h)  # 16 bits a row padded to 32
header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
image = header + pixels + mask
icon = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 0, 0, 1, 32, len(image), 22) + image
with open(sys.argv[1], "wb") as f:
    f.write(icon)
