#!/usr/bin/env python3
"""Generates src/pc/font_data.cpp: the code page 437 fonts of the PC's VGA BIOS
and the table of the Unicode characters the 256 codes stand for.

Source: Debian's console-data package (GPL-2), /usr/share/consolefonts/
  default8x16.psf.gz  the VGA 8x16 character set, with a Unicode table
  default8x9.psf.gz   the 8x9 set whose top 8 rows are the BIOS 8x8 set
Each code page 437 code 0..255 is mapped to a Unicode character and through
the font's Unicode table to its glyph. Codes with no glyph are left blank and
listed on standard error (and recorded in docs/fonts-cp437.md).

Usage: tools/make_cp437_fonts.py [--fontdir DIR] [--out FILE] [--check]
  --check  write nothing; exit 1 when FILE is not what this script makes
"""
import argparse
import gzip
import io
import os
import struct
import sys

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01
PSF1_MODEHASTAB = 0x02
PSF1_MODESEQ = 0x04
PSF2_MAGIC = b"\x72\xb5\x4a\x86"

# Codes 0x00..0x1F are drawn as the graphic characters of the IBM PC.
LOW_GRAPHICS = [
    None, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
]


def cp437_unicode(code):
    """Unicode code point of CP437 `code`, or None for a blank (code 0)."""
    if code < 0x20:
        return LOW_GRAPHICS[code]
    if code == 0x7F:
        return 0x2302  # house
    return ord(bytes([code]).decode("cp437"))


def read_psf(path):
    """Returns (glyphs, height, unicode_map) of a PSF1 or PSF2 font file."""
    data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
    glyphs = []
    umap = {}
    if data[:2] == PSF1_MAGIC:
        mode, height = data[2], data[3]
        count = 512 if mode & PSF1_MODE512 else 256
        pos = 4
        for i in range(count):
            glyphs.append(data[pos:pos + height])
            pos += height
        if mode & (PSF1_MODEHASTAB | PSF1_MODESEQ):
            for i in range(count):
                in_sequence = False
                while True:
                    (u,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if u == 0xFFFF:
                        break
                    if u == 0xFFFE:
                        in_sequence = True  # combining sequences are not single characters
                        continue
                    if not in_sequence:
                        umap.setdefault(u, i)
        return glyphs, height, umap
    if data[:4] == PSF2_MAGIC:
        (_, _, headersize, flags, count, charsize, height, width) = struct.unpack_from("<8I", data, 0)
        if width != 8:
            sys.exit(f"{path}: glyphs are {width} pixels wide, expected 8")
        pos = headersize
        for i in range(count):
            glyphs.append(data[pos:pos + charsize])
            pos += charsize
        if flags & 1:
            for i in range(count):
                in_sequence = False
                while True:
                    b = data[pos]
                    if b == 0xFF:
                        pos += 1
                        break
                    if b == 0xFE:
                        pos += 1
                        in_sequence = True
                        continue
                    # one UTF-8 character
                    n = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                    ch = data[pos:pos + n].decode("utf-8")
                    pos += n
                    if not in_sequence:
                        umap.setdefault(ord(ch), i)
        return glyphs, height, umap
    sys.exit(f"{path}: not a PSF font")


def map_cp437(glyphs, umap, rows):
    table = []
    missing = []
    for code in range(256):
        u = cp437_unicode(code)
        if u is None:
            table.append(bytes(rows))
            continue
        index = umap.get(u)
        if index is None:
            table.append(bytes(rows))
            missing.append(code)
            continue
        table.append(bytes(glyphs[index][:rows]))
    return table, missing


def emit(out, name, table, rows):
    out.write(f"const std::uint8_t {name}[256][{rows}] = {{\n")
    for code, glyph in enumerate(table):
        hexes = ", ".join(f"0x{b:02X}" for b in glyph)
        out.write(f"    {{{hexes}}},  // 0x{code:02X}\n")
    out.write("};\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--fontdir", default="/usr/share/consolefonts")
    ap.add_argument("--out", default=os.path.join(here, "..", "src", "pc", "font_data.cpp"))
    ap.add_argument("--check", action="store_true",
                    help="write nothing; exit 1 when the committed output is stale")
    args = ap.parse_args()

    g16, h16, u16 = read_psf(os.path.join(args.fontdir, "default8x16.psf.gz"))
    g9, h9, u9 = read_psf(os.path.join(args.fontdir, "default8x9.psf.gz"))
    if h16 != 16 or h9 < 8:
        sys.exit(f"unexpected glyph heights {h16} and {h9}")
    t16, m16 = map_cp437(g16, u16, 16)
    t8, m8 = map_cp437(g9, u9, 8)
    for name, missing in (("8x16", m16), ("8x8", m8)):
        if missing:
            print(f"{name}: no glyph for " + " ".join(f"0x{c:02X}" for c in missing), file=sys.stderr)

    out = io.StringIO()
    out.write("// Generated by tools/make_cp437_fonts.py; do not edit.\n")
    out.write("// Code page 437 fonts from Debian's console-data (GPL-2):\n")
    out.write("// default8x16.psf.gz (the VGA 8x16 set) and the top 8 rows of\n")
    out.write("// default8x9.psf.gz (the BIOS 8x8 set), mapped through their Unicode tables.\n")
    out.write("// See docs/fonts-cp437.md.\n")
    out.write("#include <cstdint>\n\n#include \"pc/vga.h\"\n\nnamespace pc {\n\n")
    emit(out, "kFont8x16", t16, 16)
    out.write("\n")
    emit(out, "kFont8x8", t8, 8)
    out.write("\nconst std::uint16_t kCp437Unicode[256] = {\n")
    for row in range(0, 256, 8):
        codes = ", ".join(f"0x{cp437_unicode(c) or 0:04X}" for c in range(row, row + 8))
        out.write(f"    {codes},\n")
    out.write("};\n")
    out.write("\n}  // namespace pc\n")
    text = out.getvalue()
    if args.check:
        try:
            with open(args.out) as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            print(f"{args.out} is not what tools/make_cp437_fonts.py makes; run it", file=sys.stderr)
        return 0 if same else 1
    with open(args.out, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
