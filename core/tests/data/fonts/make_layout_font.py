#!/usr/bin/env python3
"""Builds layout_test.ttf, the font of the layout tests (run from any folder).

A minimal TrueType font with empty outlines and round metrics, so that
widths in tests are exact: 1000 units per em, ascender 800, descender -200,
no line gap; every printable ASCII character advances 1000 units (one em),
the space and U+00A0 500 units (half an em). Nothing else is mapped.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
UPEM = 1000
FIRST, LAST = 0x21, 0x7E  # printable ASCII after the space


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def sfnt(tables):
    tags = sorted(tables)
    out = struct.pack(">IHHHH", 0x00010000, len(tags), 0, 0, 0)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        data = tables[tag]
        out += struct.pack(">4sIII", tag.encode("latin-1"), checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def cmap4(mapping):
    codes = sorted(mapping)
    seg = len(codes) + 1
    ends = codes + [0xFFFF]
    starts = codes + [0xFFFF]
    deltas = [(mapping[c] - c) & 0xFFFF for c in codes] + [1]
    body = struct.pack(">%dH" % seg, *ends) + b"\0\0" + struct.pack(">%dH" % seg, *starts)
    body += struct.pack(">%dH" % seg, *deltas) + struct.pack(">%dH" % seg, *([0] * seg))
    sub = struct.pack(">HHHHHHH", 4, 14 + len(body), 0, seg * 2, 0, 0, 0) + body
    return struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub


def main():
    mapping = {0x20: 1, 0xA0: 1}
    for code in range(FIRST, LAST + 1):
        mapping[code] = 2 + code - FIRST
    num_glyphs = 2 + LAST - FIRST + 1
    advances = [1000, 500] + [1000] * (LAST - FIRST + 1)
    assert len(advances) == num_glyphs
    tables = {
        "head": struct.pack(">HHIIIHHqqhhhhHHhhh", 1, 0, 0x00010000, 0, 0x5F0F3CF5, 0, UPEM, 0, 0,
                            0, -200, 1000, 800, 0, 8, 2, 0, 0),
        "hhea": struct.pack(">HHhhhHhhhhhhhhhhhH", 1, 0, 800, -200, 0, 1000, 0, 0, 0, 1, 0, 0,
                            0, 0, 0, 0, 0, num_glyphs),
        "maxp": struct.pack(">IH", 0x00010000, num_glyphs) + b"\0" * 26,
        "hmtx": b"".join(struct.pack(">Hh", a, 0) for a in advances),
        "cmap": cmap4(mapping),
        "loca": b"\0\0" * (num_glyphs + 1),
        "glyf": b"\0\0\0\0",
    }
    with open(os.path.join(HERE, "layout_test.ttf"), "wb") as f:
        f.write(sfnt(tables))


if __name__ == "__main__":
    main()
