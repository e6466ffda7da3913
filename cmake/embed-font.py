#!/usr/bin/env python3
"""Writes a C++ source holding one font file as a string literal.

Usage: embed-font.py <font file> <output .cpp> <symbol>

The bytes become `vellum::text::builtin::data::<symbol>` (const char[]) and
`<symbol>_SIZE`. String literals compile in a fraction of the time and memory
that an integer array of the same bytes takes.
"""
import os
import sys


def literal_lines(data: bytes, width: int = 120):
    line = []
    length = 0
    for byte in data:
        if 0x20 <= byte < 0x7F and byte not in (0x22, 0x5C, 0x3F):
            piece = chr(byte)
        else:
            # Always three octal digits, so a following digit is never absorbed.
            piece = "\\%03o" % byte
        line.append(piece)
        length += len(piece)
        if length >= width:
            yield '"' + "".join(line) + '"'
            line, length = [], 0
    if line or not data:
        yield '"' + "".join(line) + '"'


def main() -> int:
    source, output, symbol = sys.argv[1:4]
    with open(source, "rb") as f:
        data = f.read()
    with open(output + ".tmp", "w", encoding="ascii", newline="\n") as out:
        out.write("// Generated from %s; do not edit.\n" % source.rsplit("/", 1)[-1])
        out.write("#include <cstddef>\n\nnamespace vellum::text::builtin::data {\n\n")
        out.write("extern const char %s[];\nextern const std::size_t %s_SIZE;\n\n" % (symbol, symbol))
        out.write("const std::size_t %s_SIZE = %d;\n" % (symbol, len(data)))
        out.write("const char %s[] =\n" % symbol)
        for line in literal_lines(data):
            out.write("    " + line + "\n")
        out.write(";\n\n}  // namespace vellum::text::builtin::data\n")
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
