#pragma once
// The result of the image library: a one-bit picture, 1 for a set (dark)
// pixel, 0 for a clear (light) one, row after row from the top. Laid out as
// host::Bitmap (host/picture_formats.h), so it converts by copying the
// fields.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace image {

struct Bitmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;

  Bitmap() = default;
  Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0) {}
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
  }
  bool at(int x, int y) const { return pixels[index(x, y)] != 0; }
  void set(int x, int y, bool dark) { pixels[index(x, y)] = dark ? 1 : 0; }
};

}  // namespace image
