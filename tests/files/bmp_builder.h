#pragma once
// Writes BMP files for the tests, including ones no ordinary writer would
// make (wrong fields, negative sizes, short files).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace files_test {

struct BmpRecipe {
  std::int32_t width = 72;
  std::int32_t height = 14;  // negative: rows stored top row first
  std::uint16_t planes = 1;
  std::uint16_t bits = 1;
  std::uint32_t compression = 0;
  std::uint32_t info_size = 40;
  char signature[2] = {'B', 'M'};
  long data_offset = -1;  // -1: straight after the colour table
  std::uint32_t colour0 = 0x000000, colour1 = 0xFFFFFF;
  // The stored bit of (x, y), y from the top, for every bit of the stored
  // row, so x runs into the row's padding too. Default: all 0.
  std::function<bool(int x, int y)> bit;
};

inline void put_le(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::vector<std::uint8_t> make_bmp(const BmpRecipe& desc) {
  const int width = std::abs(desc.width), height = std::abs(desc.height);
  const int stride = (width + 31) / 32 * 4;
  const std::size_t offset = desc.data_offset < 0 ? 62 : static_cast<std::size_t>(desc.data_offset);
  std::vector<std::uint8_t> out(std::max<std::size_t>(offset, 62) + static_cast<std::size_t>(stride * height), 0);
  out[0] = static_cast<std::uint8_t>(desc.signature[0]);
  out[1] = static_cast<std::uint8_t>(desc.signature[1]);
  put_le(out, 2, static_cast<std::uint32_t>(out.size()), 4);
  put_le(out, 10, static_cast<std::uint32_t>(offset), 4);
  put_le(out, 14, desc.info_size, 4);
  put_le(out, 18, static_cast<std::uint32_t>(desc.width), 4);
  put_le(out, 22, static_cast<std::uint32_t>(desc.height), 4);
  put_le(out, 26, desc.planes, 2);
  put_le(out, 28, desc.bits, 2);
  put_le(out, 30, desc.compression, 4);
  put_le(out, 34, static_cast<std::uint32_t>(stride * height), 4);
  put_le(out, 46, 2, 4);
  put_le(out, 54, desc.colour0, 4);  // blue, green, red, 0
  put_le(out, 58, desc.colour1, 4);
  for (int row = 0; row < height; ++row) {
    const int y = desc.height > 0 ? height - 1 - row : row;  // bottom row first
    for (int x = 0; x < stride * 8; ++x) {
      if (desc.bit && desc.bit(x, y)) {
        out[offset + static_cast<std::size_t>(row * stride + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return out;
}

}  // namespace files_test
