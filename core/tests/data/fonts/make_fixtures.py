#!/usr/bin/env python3
"""Builds the small font fixtures of the text tests (run from any folder).

Each fixture is a minimal TrueType font (empty glyph outlines) whose cmap,
metrics and tables are chosen to exercise one rule of the font code.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def checksum(data: bytes) -> int:
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def sfnt(tables: dict, version: int = 0x00010000) -> bytes:
    tags = sorted(tables)
    out = struct.pack(">IHHHH", version, len(tags), 0, 0, 0)
    offset = 12 + 16 * len(tags)
    body = b""
    for tag in tags:
        data = tables[tag]
        out += struct.pack(">4sIII", tag.encode("latin-1"), checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    return out + body


def head(upem=1000, loca_format=0, bbox=(-50, -200, 950, 800)):
    return struct.pack(">HHIIIHHqqhhhhHHhhh", 1, 0, 0x00010000, 0, 0x5F0F3CF5, 0, upem, 0, 0,
                       *bbox, 0, 8, 2, loca_format, 0)


def hhea(ascender, descender, line_gap, long_metrics):
    return struct.pack(">HHhhhHhhhhhhhhhhhH", 1, 0, ascender, descender, line_gap, 1000,
                       0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, long_metrics)


def maxp(num_glyphs):
    return struct.pack(">IH", 0x00010000, num_glyphs) + b"\0" * 26


def hmtx(advances, num_glyphs):
    out = b"".join(struct.pack(">Hh", a, 0) for a in advances)
    return out + b"\0\0" * (num_glyphs - len(advances))


def os2(version, selection, typo, win):
    data = struct.pack(">HhHHHhhhhhhhhhhh", version, 500, 400, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
    data += b"\0" * 10 + b"\0" * 16 + b"XXXX"  # panose, unicode ranges, vendor
    data += struct.pack(">HHH", selection, 0x20, 0xFFFF)
    data += struct.pack(">hhhHH", *typo, *win)
    assert len(data) == 78
    if version >= 1:
        data += b"\0" * 8
    if version >= 2:
        data += b"\0" * 10
    return data


def cmap(subtables):
    """subtables: list of (platform, encoding, subtable bytes); equal bytes share one offset."""
    header = struct.pack(">HH", 0, len(subtables))
    offset = 4 + 8 * len(subtables)
    body = b""
    placed = {}
    for platform, encoding, data in subtables:
        if data not in placed:
            placed[data] = offset + len(body)
            body += data
        header += struct.pack(">HHI", platform, encoding, placed[data])
    return header + body


def format4(mapping):
    """mapping: code -> glyph (BMP); one segment per code, glyph via idRangeOffset array."""
    codes = sorted(mapping)
    seg = len(codes) + 1
    ends = codes + [0xFFFF]
    starts = codes + [0xFFFF]
    deltas = [0] * len(codes) + [1]
    # Every real segment reads its glyph from glyphIdArray.
    range_offsets = [2 * seg] * len(codes) + [0]
    glyph_array = [mapping[c] for c in codes]
    body = struct.pack(">%dH" % seg, *ends) + b"\0\0" + struct.pack(">%dH" % seg, *starts)
    body += struct.pack(">%dh" % seg, *deltas) + struct.pack(">%dH" % seg, *range_offsets)
    body += struct.pack(">%dH" % len(glyph_array), *glyph_array)
    length = 14 + len(body)
    return struct.pack(">HHHHHHH", 4, length, 0, seg * 2, 0, 0, 0) + body


def format6(first, glyphs):
    return struct.pack(">HHHHH", 6, 10 + 2 * len(glyphs), 0, first, len(glyphs)) + \
        struct.pack(">%dH" % len(glyphs), *glyphs)


def format12(groups, n_groups=None):
    body = b"".join(struct.pack(">III", *g) for g in groups)
    n = len(groups) if n_groups is None else n_groups
    return struct.pack(">HHIII", 12, 0, 16 + len(body), 0, n) + body


def format0(mapping):
    glyphs = bytes(mapping.get(c, 0) for c in range(256))
    return struct.pack(">HHH", 0, 262, 0) + glyphs


def format2(high, first, glyphs):
    """Two-byte codes high:first.. map to glyphs; no single-byte codes."""
    keys = [0] * 256
    keys[high] = 8
    out = struct.pack(">HHH", 2, 0, 0) + struct.pack(">256H", *keys)
    out += struct.pack(">HHhH", 0, 0, 0, 0)
    out += struct.pack(">HHhH", first, len(glyphs), 0, 2)
    out += struct.pack(">%dH" % len(glyphs), *glyphs)
    return out[:2] + struct.pack(">H", len(out)) + out[4:]


def format10(start, glyphs):
    body = struct.pack(">%dH" % len(glyphs), *glyphs)
    return struct.pack(">HHIIII", 10, 0, 20 + len(body), 0, start, len(glyphs)) + body


def format13(groups):
    body = b"".join(struct.pack(">III", *g) for g in groups)
    return struct.pack(">HHIII", 13, 0, 16 + len(body), 0, len(groups)) + body


def font(num_glyphs, subtables, hhea_values=(800, -200, 50), advances=(500, 600, 700),
         os2_table=None, extra=None, drop=()):
    tables = {
        "head": head(),
        "hhea": hhea(*hhea_values, len(advances)),
        "maxp": maxp(num_glyphs),
        "hmtx": hmtx(advances, num_glyphs),
        "cmap": cmap(subtables),
        "loca": b"\0\0" * (num_glyphs + 1),
        "glyf": b"\0\0\0\0",
    }
    if os2_table is not None:
        tables["OS/2"] = os2_table
    tables.update(extra or {})
    for tag in drop:
        del tables[tag]
    return sfnt(tables)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    # Formats 4 and 12 after a Macintosh subtable: 'Z' only in the platform 1
    # subtable; U+0020 and U+00A0 share glyph 4; U+1F600 only in format 12;
    # 'A' also in format 12 (glyph 6) but format 4 comes first.
    basic = [
        (1, 0, format6(0x5A, [9])),
        (3, 1, format4({0x41: 1, 0x42: 2, 0x43: 3, 0x20: 4, 0xA0: 4})),
        (3, 10, format12([(0x41, 0x41, 6), (0x1F600, 0x1F600, 5), (0x1F601, 0x1F601, 1),
                          (0x1F602, 0x1F603, 7)])),
    ]
    write("cmap4_12.ttf", font(10, basic))
    # Metrics without OS/2 and with zero hhea values.
    write("no_os2_zero.ttf", font(10, basic, hhea_values=(0, 0, 0)))
    # OS/2 version 4 with USE_TYPO_METRICS: the typo values win.
    write("typo_metrics.ttf", font(10, basic, os2_table=os2(4, 1 << 7, (900, -300, 10), (1100, 400))))
    # OS/2 version 3 and zero hhea values: typo values, then win values.
    write("zero_hhea_typo.ttf", font(10, basic, hhea_values=(0, 0, 70),
                                     os2_table=os2(3, 0, (880, -220, 30), (1100, 400))))
    write("zero_hhea_win.ttf", font(10, basic, hhea_values=(0, 0, 70),
                                    os2_table=os2(3, 0, (0, 0, 30), (1100, 400))))
    # A symbol font: its only subtable is (3, 0), which is not a Unicode map.
    write("symbol.ttf", font(4, [(3, 0, format4({0xF041: 1, 0xF042: 2}))]))
    # Impossible cmap subtables, each skipped: overlapping format 12 groups, a
    # group past U+10FFFF, a group count larger than the subtable, a format 4
    # segment count larger than the subtable; then a sound format 4 for 'A'.
    bad4 = bytearray(format4({0x42: 2}))
    struct.pack_into(">H", bad4, 6, 0xFFFE)
    broken = [
        (3, 10, format12([(0x41, 0x50, 1), (0x45, 0x60, 2)])),
        (0, 4, format12([(0x41, 0x110000, 1)])),
        (0, 4, format12([(0x41, 0x41, 1)], n_groups=0x10000000)),
        (0, 3, bytes(bad4)),
        (3, 1, format4({0x41: 3})),
    ]
    write("bad_cmap.ttf", font(4, broken))
    # The less common subtable formats, all under platform 0.
    others = [
        (0, 3, format0({0x61: 1})),
        (0, 3, format2(0x12, 0x34, [8, 9])),
        (0, 3, format6(0x100, [2, 0, 3])),
        (0, 4, format10(0x20000, [4, 5])),
        (0, 4, format13([(0x41, 0x42, 7), (0x30000, 0x3FFFF, 6)])),
    ]
    write("other_formats.ttf", font(12, others))
    # A CFF2-only OpenType font (no glyf, no CFF): not accepted.
    write("cff2_only.otf", font(4, basic[1:2], extra={"CFF2": b"\x02\x00\x05\x00\x00"},
                                drop=("glyf", "loca")))


if __name__ == "__main__":
    main()
