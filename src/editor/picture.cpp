// The 72x14 picture in column form and the operations that change it. Every
// byte holds eight neighbouring pixels of one row, the leftmost in bit 7.
#include "editor/picture.h"

#include <cstddef>

namespace {

constexpr int BYTE_COLUMNS = PICTURE_WIDTH / 8;  // 9

static_assert(BYTE_COLUMNS * PICTURE_HEIGHT == PICTURE_BYTES);

constexpr std::size_t column_index(int c, int y) { return static_cast<std::size_t>(c * PICTURE_HEIGHT + y); }
constexpr std::size_t row_index(int y, int c) { return static_cast<std::size_t>(y * BYTE_COLUMNS + c); }

constexpr bool on_picture(int x, int y) { return x >= 0 && x < PICTURE_WIDTH && y >= 0 && y < PICTURE_HEIGHT; }

constexpr std::uint8_t pixel_mask(int x) { return static_cast<std::uint8_t>(0x80u >> (x % 8)); }

std::uint8_t& pixel_byte(int x, int y) { return app.picture[column_index(x / 8, y)]; }

}  // namespace

bool picture_pixel(int x, int y) {
  if (!on_picture(x, y)) return false;
  return (pixel_byte(x, y) & pixel_mask(x)) != 0;
}

void picture_set_pixel(int x, int y) {
  if (!on_picture(x, y)) return;
  pixel_byte(x, y) = static_cast<std::uint8_t>(pixel_byte(x, y) | pixel_mask(x));
}

void picture_clear_pixel(int x, int y) {
  if (!on_picture(x, y)) return;
  pixel_byte(x, y) = static_cast<std::uint8_t>(pixel_byte(x, y) & ~pixel_mask(x));
}

void picture_clear() { app.picture.fill(0x00); }

void picture_invert() {
  for (std::uint8_t& b : app.picture) b = static_cast<std::uint8_t>(b ^ 0xFF);
}

void picture_rotate_left() {
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    // The leftmost pixel of the row comes round to its right end.
    unsigned carry = app.picture[column_index(0, y)] >> 7;
    for (int c = BYTE_COLUMNS - 1; c >= 0; --c) {
      std::uint8_t& b = app.picture[column_index(c, y)];
      const unsigned next = b >> 7;
      b = static_cast<std::uint8_t>((b << 1) | carry);
      carry = next;
    }
  }
}

void picture_rotate_right() {
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    // The rightmost pixel of the row comes round to its left end.
    unsigned carry = app.picture[column_index(BYTE_COLUMNS - 1, y)] & 1u;
    for (int c = 0; c < BYTE_COLUMNS; ++c) {
      std::uint8_t& b = app.picture[column_index(c, y)];
      const unsigned next = b & 1u;
      b = static_cast<std::uint8_t>((b >> 1) | (carry << 7));
      carry = next;
    }
  }
}

void picture_rotate_up() {
  for (int c = 0; c < BYTE_COLUMNS; ++c) {
    const std::uint8_t top = app.picture[column_index(c, 0)];
    for (int y = 1; y < PICTURE_HEIGHT; ++y) app.picture[column_index(c, y - 1)] = app.picture[column_index(c, y)];
    app.picture[column_index(c, PICTURE_HEIGHT - 1)] = top;
  }
}

void picture_rotate_down() {
  for (int c = 0; c < BYTE_COLUMNS; ++c) {
    const std::uint8_t bottom = app.picture[column_index(c, PICTURE_HEIGHT - 1)];
    for (int y = PICTURE_HEIGHT - 2; y >= 0; --y) app.picture[column_index(c, y + 1)] = app.picture[column_index(c, y)];
    app.picture[column_index(c, 0)] = bottom;
  }
}

void picture_to_rows(PictureRows& destination) {
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int c = 0; c < BYTE_COLUMNS; ++c) destination[row_index(y, c)] = app.picture[column_index(c, y)];
  }
}

void picture_from_rows(const PictureRows& source) {
  // Work from a copy, so that a caller may hand in the picture's own bytes.
  const PictureRows rows = source;
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int c = 0; c < BYTE_COLUMNS; ++c) app.picture[column_index(c, y)] = rows[row_index(y, c)];
  }
}
