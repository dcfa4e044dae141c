#!/usr/bin/env python3
"""Writes data/FontLibrary.b1s, our own template of the game's compiled font
library that the custom font installer patches with a font's face name.

The installer reads nothing of it but its size (2756 bytes) and the two name
fields at 2425 and 2651 (a 16-bit little-endian length, then that many bytes;
both hold an 11-character name here). The rest is our own layout: a header,
line metrics for the interface's text sizes, a style block per face and an end
mark.
"""
import struct
from pathlib import Path

SIZE = 2756
NAME_FIELDS = (2425, 2651)
DEFAULT_FACE = b"DejaVu Sans"  # 11 characters


def metrics(first_size, end):
    out = bytearray()
    size = first_size
    while len(out) + 8 <= end:
        ascent = size * 4 // 5
        out += struct.pack("<HHHH", size, ascent, size - ascent, max(1, size // 8))
        size = 6 if size >= 72 else size + 1
    return bytes(out)


def build():
    header = b"VKSFLIB\0" + struct.pack("<HHI", 1, 2, SIZE)
    data = bytearray(header)
    data += metrics(6, NAME_FIELDS[0] - len(data))
    data += bytes(NAME_FIELDS[0] - len(data))
    face = struct.pack("<H", len(DEFAULT_FACE)) + DEFAULT_FACE
    data += face
    style = b"STYL" + struct.pack("<HHHH", 400, 700, 0, 1)
    data += style + bytes(NAME_FIELDS[1] - len(data) - len(style))
    data += face
    data += b"END\0" + bytes(SIZE - len(data) - 4)
    assert len(data) == SIZE
    return bytes(data)


if __name__ == "__main__":
    target = Path(__file__).resolve().parent.parent / "data" / "FontLibrary.b1s"
    target.write_bytes(build())
    print(f"{target}: {SIZE} bytes")
