#!/usr/bin/env python3
"""Pillow's side of the picture file tests.

  pictures.py read FILE SCALE
      prints "WIDTH HEIGHT", then 14 rows of 72 characters, '1' where the
      picture (each pixel SCALE x SCALE image pixels, all alike) is dark and
      opaque; "uneven X Y" instead when an enlarged pixel is not uniform.
  pictures.py write FILE MODE WIDTH HEIGHT X Y BITS
      writes a WIDTHxHEIGHT image in Pillow mode MODE ("1", "L", "RGB", "LA",
      "P") with the 72x14 picture BITS ('0'/'1', 1008 of them) at X,Y: dark
      colours for set pixels on a light background (transparent for "LA").
"""
import sys

from PIL import Image


def dark(pixel):
    r, g, b, a = pixel
    return a >= 128 and r * 299 + g * 587 + b * 114 < 128 * 1000


def read(path, scale):
    image = Image.open(path)
    image.load()
    print(image.size[0], image.size[1])
    rgba = image.convert("RGBA")
    rows = []
    for y in range(14):
        row = ""
        for x in range(72):
            values = {dark(rgba.getpixel((x * scale + i, y * scale + j)))
                      for i in range(scale) for j in range(scale)}
            if len(values) != 1:
                print("uneven", x, y)
                return
            row += "1" if values.pop() else "0"
        rows.append(row)
    print("\n".join(rows))


def write(path, mode, width, height, x0, y0, bits):
    colours = {
        "1": (1, 0),
        "L": (230, 40),
        "RGB": ((250, 240, 200), (20, 30, 120)),
        "LA": ((0, 0), (10, 255)),
        "P": (0, 1),
    }
    light, ink = colours[mode]
    image = Image.new(mode, (width, height), light)
    if mode == "P":
        image.putpalette([255, 255, 224, 90, 0, 0] + [0] * (3 * 254))
    for y in range(14):
        for x in range(72):
            if bits[y * 72 + x] == "1" and x0 + x < width and y0 + y < height:
                image.putpixel((x0 + x, y0 + y), ink)
    image.save(path)


def main():
    if sys.argv[1] == "read":
        read(sys.argv[2], int(sys.argv[3]))
    else:
        path, mode = sys.argv[2], sys.argv[3]
        width, height, x0, y0 = (int(v) for v in sys.argv[4:8])
        write(path, mode, width, height, x0, y0, sys.argv[8])


if __name__ == "__main__":
    main()
