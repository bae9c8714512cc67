#!/usr/bin/env python3
"""Builds data/VEK.15, the glyph font of the 640x480 screens.

The font holds exactly the double-byte codes that the program's fixed pages
use. They are collected from the committed page sources (the string literals
of src/help/help_pages.cpp and src/dialogs/network_code_page.cpp, walked the
way the renderer walks text). Glyph shapes come from:

  * the public-domain 16-pixel ETen Big5 font of xfonts-intl-chinese
    (taipei16.pcf.gz), whose cells are 16x15 and indexed by Big5 code;
  * GNU Unifont (unifont.hex, GPL-2+ with the font embedding exception) for
    the Eten circled digits one to five, 0xC6A1 .. 0xC6A5 = U+2460 .. U+2464,
    rows 0 .. 14 of the 16x16 cell (row 15 is empty in those glyphs);
  * this script, for the four codes of the font's own range: 0x9DBE and
    0x9F78 (the ends and the repeated piece of the decorative bar at the top
    of the pages) and 0x9D43, 0x9D44 (the marks after the two digit prompts
    of the network code page, pointing up at and down to the entry box).

File layout (all numbers little-endian): entry count (int16) at 0, index
offset (uint32) at 2, the glyphs of 30 bytes each from offset 6, then the
index: per entry the code (lead byte * 256 + trail byte, as uint16) and the
glyph's file offset (uint32). Entries are sorted by code.

Usage: python3 tools/make_font.py [--check] [-o data/VEK.15]
       [--pcf taipei16.pcf.gz] [--unifont unifont.hex] [page sources...]
"""
import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pcf_font  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SOURCES = ["src/help/help_pages.cpp", "src/dialogs/network_code_page.cpp"]
DEFAULT_PCF = "/usr/share/fonts/X11/misc/taipei16.pcf.gz"
DEFAULT_UNIFONT = "/usr/share/unifont/unifont.hex"

WIDTH, HEIGHT = 16, 15
GLYPH_BYTES = 2 * HEIGHT
HEADER_BYTES = 6


# ---- reading the page sources ---------------------------------------------

def string_literals(source):
    """The bytes of every narrow string literal in a C++ source, with the
    escapes the page sources use. Comments are skipped."""
    out, i, n = [], 0, len(source)
    while i < n:
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            i = source.find("*/", i) + 2
        elif source[i] == "'":
            i = source.index("'", i + 2) + 1 if source[i + 1] == "\\" else i + 3
        elif source[i] == '"':
            i += 1
            data = bytearray()
            while source[i] != '"':
                ch = source[i]
                if ch == "\\":
                    esc = source[i + 1]
                    if esc == "x":
                        j = i + 2
                        while j < n and source[j] in "0123456789abcdefABCDEF":
                            j += 1
                        data.append(int(source[i + 2:j], 16) & 0xFF)
                        i = j
                        continue
                    if esc in "01234567":
                        j = i + 1
                        while j < i + 4 and source[j] in "01234567":
                            j += 1
                        data.append(int(source[i + 1:j], 8) & 0xFF)
                        i = j
                        continue
                    simple = {"n": 10, "t": 9, "r": 13, "a": 7, "\\": 92, '"': 34,
                              "'": 39, "?": 63}
                    if esc not in simple:
                        raise ValueError("unsupported escape \\%s" % esc)
                    data.append(simple[esc])
                    i += 2
                else:
                    data += ch.encode("utf-8")
                    i += 1
            out.append(bytes(data))
            i += 1
        else:
            i += 1
    return out


def double_byte_codes(text):
    """The codes the renderer looks up: a byte of 0x80 or above followed by
    a byte that is not the end of the text."""
    codes, i = [], 0
    while i < len(text):
        if text[i] >= 0x80 and i + 1 < len(text):
            codes.append(text[i] * 256 + text[i + 1])
            i += 2
        else:
            i += 1
    return codes


def collect_codes(paths):
    codes = set()
    for path in paths:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        # Adjacent literals are one string; joining every literal of a file
        # is enough here because a page never splits a code across two
        # separate definitions.
        for literal in [b"".join(string_literals(source))]:
            codes.update(double_byte_codes(literal))
    return sorted(codes)


# ---- glyph sources ----------------------------------------------------------

def art(rows):
    """A glyph drawn as 15 strings of 16 characters, '#' for a set pixel."""
    assert len(rows) == HEIGHT, len(rows)
    out = []
    for row in rows:
        assert len(row) == WIDTH, row
        out.append([1 if ch == "#" else 0 for ch in row])
    return out


BAR_PIECE = art([
    "................",
    "################",
    "................",
    "################",
    "................",
    "..#.......#.....",
    ".###.....###....",
    "#####...#####...",
    ".###.....###....",
    "..#.......#.....",
    "................",
    "################",
    "................",
    "################",
    "................",
])

BAR_START = art([
    "................",
    "...#############",
    "..##............",
    ".###..##########",
    "####............",
    "####......#.....",
    "####.....###....",
    "####....#####...",
    "####.....###....",
    "####......#.....",
    "####............",
    ".###..##########",
    "..##............",
    "...#############",
    "................",
])

ARROW_DOWN = art([
    "................",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "......####......",
    "..############..",
    "...##########...",
    "....########....",
    ".....######.....",
    "......####......",
    ".......##.......",
    "................",
    "................",
])

ARROW_UP = ARROW_DOWN[::-1]

OWN_GLYPHS = {
    0x9DBE: BAR_START,
    0x9F78: BAR_PIECE,
    0x9D43: ARROW_UP,    # after "Please key in 5 number", below the entry box
    0x9D44: ARROW_DOWN,  # after the Chinese prompt, above the entry box
}

# Eten extension codes that the ETen font file lacks, and their Unicode forms.
UNIFONT_CODES = {0xC6A1 + k: 0x2460 + k for k in range(5)}


def pcf_cell(font, code):
    """The 16x15 cell of a Big5 code in the ETen font, or None."""
    g = font.glyph(code)
    if g is None:
        return None
    cell = [[0] * WIDTH for _ in range(HEIGHT)]
    baseline = 13  # the ETen cells: 13 rows above the baseline, 2 below
    for r, bits in enumerate(g.rows):
        y = baseline - g.ascent + r
        for c, bit in enumerate(bits):
            x = g.left + c
            if bit and 0 <= y < HEIGHT and 0 <= x < WIDTH:
                cell[y][x] = 1
            elif bit:
                raise ValueError("glyph 0x%04X does not fit 16x15" % code)
    return cell


def unifont_cells(path, wanted):
    """16x15 cells of Unifont code points (rows 0 .. 14 of a 16x16 glyph)."""
    cells = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            point, _, bits = line.strip().partition(":")
            if int(point, 16) in wanted and len(bits) == 64:
                rows = [int(bits[4 * r:4 * r + 4], 16) for r in range(16)]
                if rows[15]:
                    raise ValueError("U+%s uses row 15" % point)
                cells[int(point, 16)] = [[(rows[r] >> (15 - c)) & 1 for c in range(WIDTH)]
                                         for r in range(HEIGHT)]
    return cells


def glyph_bytes(cell):
    out = bytearray()
    for row in cell:
        for half in (row[:8], row[8:]):
            byte = 0
            for bit in half:
                byte = byte << 1 | bit
            out.append(byte)
    return bytes(out)


def build_font(codes, pcf_path, unifont_path):
    font = pcf_font.PcfFont(pcf_path)
    uni = unifont_cells(unifont_path, set(UNIFONT_CODES.values()))
    glyphs, missing, origin = {}, [], {}
    for code in codes:
        if code in OWN_GLYPHS:
            glyphs[code], origin[code] = OWN_GLYPHS[code], "own"
        elif code in UNIFONT_CODES and UNIFONT_CODES[code] in uni:
            glyphs[code], origin[code] = uni[UNIFONT_CODES[code]], "unifont"
        else:
            cell = pcf_cell(font, code)
            if cell is None:
                missing.append(code)
            else:
                glyphs[code], origin[code] = cell, "taipei16"
    return glyphs, missing, origin


def font_file(glyphs):
    codes = sorted(glyphs)
    index_offset = HEADER_BYTES + GLYPH_BYTES * len(codes)
    out = bytearray(struct.pack("<hI", len(codes), index_offset))
    for code in codes:
        out += glyph_bytes(glyphs[code])
    for k, code in enumerate(codes):
        out += struct.pack("<HI", code, HEADER_BYTES + GLYPH_BYTES * k)
    return bytes(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("sources", nargs="*", help="page sources (default: the program's pages)")
    ap.add_argument("-o", "--output", default=os.path.join(ROOT, "data", "VEK.15"))
    ap.add_argument("--pcf", default=DEFAULT_PCF)
    ap.add_argument("--unifont", default=DEFAULT_UNIFONT)
    ap.add_argument("--check", action="store_true",
                    help="only compare with the existing output; exit 1 when it differs")
    args = ap.parse_args()
    sources = args.sources or [os.path.join(ROOT, p) for p in DEFAULT_SOURCES]

    codes = collect_codes(sources)
    glyphs, missing, origin = build_font(codes, args.pcf, args.unifont)
    if missing:
        print("no glyph for: " + " ".join("0x%04X" % c for c in missing), file=sys.stderr)
        return 1
    data = font_file(glyphs)
    counts = {}
    for code in codes:
        counts[origin[code]] = counts.get(origin[code], 0) + 1
    summary = ", ".join("%d from %s" % (v, k) for k, v in sorted(counts.items()))
    if args.check:
        try:
            same = open(args.output, "rb").read() == data
        except OSError:
            same = False
        print("%s %s" % (args.output, "is up to date" if same else "differs"))
        return 0 if same else 1
    with open(args.output, "wb") as f:
        f.write(data)
    print("%s: %d glyphs (%s), %d bytes" % (args.output, len(codes), summary, len(data)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
