#!/usr/bin/env python3
"""Builds data/VEK.14, the picture bank Vekpaint ships, from data/bank/A.txt .. R.txt.

Each source is one 72x14 picture drawn as 14 lines of 72 characters: '#' is a
set (dark) pixel, '.' a clear one. Lines starting with ';' are comments. The
bank is the 18 pictures in slot order, each as 126 bytes in row form (row by
row, 9 bytes per row, the leftmost pixel in bit 7), 2268 bytes, no header.

  tools/make_bank.py                 build data/VEK.14 from data/bank/
  tools/make_bank.py --check         exit 1 when data/VEK.14 is not up to date
  tools/make_bank.py --text WORD [--scale 2]
                                     print WORD in the tool's 5x7 letters as
                                     '.'/'#' rows, to paste into a source
"""
import argparse
import pathlib
import sys

WIDTH, HEIGHT, SLOTS = 72, 14, 18
ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCES = ROOT / "data" / "bank"
BANK = ROOT / "data" / "VEK.14"

# A small 5x7 alphabet of our own for the group names.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    "Y": ["#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def render_text(word, scale):
    rows = []
    for r in range(7):
        line = ".".join(FONT[ch][r] for ch in word.upper())
        line = "".join(c * scale for c in line)
        rows.extend([line] * scale)
    return rows


def read_picture(path):
    rows = [line.rstrip("\n") for line in path.read_text().splitlines()
            if line.strip() and not line.startswith(";")]
    if len(rows) != HEIGHT:
        sys.exit(f"{path}: {len(rows)} rows, expected {HEIGHT}")
    for n, row in enumerate(rows, 1):
        if len(row) != WIDTH or set(row) - {".", "#"}:
            sys.exit(f"{path}: row {n} must be {WIDTH} characters of '.' and '#'")
    return rows


def slot_bytes(rows):
    out = bytearray()
    for row in rows:
        for c in range(WIDTH // 8):
            value = 0
            for bit in range(8):
                if row[8 * c + bit] == "#":
                    value |= 0x80 >> bit
            out.append(value)
    return bytes(out)


def build_bank():
    bank = bytearray()
    for slot in range(SLOTS):
        bank += slot_bytes(read_picture(SOURCES / f"{chr(ord('A') + slot)}.txt"))
    assert len(bank) == SLOTS * WIDTH * HEIGHT // 8
    return bytes(bank)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--text")
    parser.add_argument("--scale", type=int, default=1)
    args = parser.parse_args()
    if args.text:
        print("\n".join(render_text(args.text, args.scale)))
        return 0
    bank = build_bank()
    if args.check:
        if not BANK.exists() or BANK.read_bytes() != bank:
            print(f"{BANK} is not built from {SOURCES}; run tools/make_bank.py", file=sys.stderr)
            return 1
        return 0
    BANK.write_bytes(bank)
    print(f"wrote {BANK} ({len(bank)} bytes)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
