// The screen primitives of the editor: the BIOS video mode, lines, outlines
// and the picture drawn straight into the 320x200 screen.
#include "editor/screen.h"

#include "base/app_state.h"
#include "editor/picture.h"
#include "pc/services.h"

namespace {

// Low 8 bits of a colour value: the palette index written.
std::uint8_t palette_index(std::int16_t colour) { return static_cast<std::uint8_t>(colour & 0xFF); }

constexpr bool on_screen(int x, int y) { return x >= 0 && x < SCREEN_WIDTH && y >= 0 && y < SCREEN_HEIGHT; }

}  // namespace

void set_video_mode(std::uint8_t mode) { pc::bios_set_mode(mode); }

void put_screen_pixel(std::int16_t x, std::int16_t y, std::uint8_t colour) {
  // A pixel off the screen is dropped rather than written into whatever
  // follows the screen's last line.
  if (!on_screen(x, y)) return;
  pc::video_write(static_cast<std::uint16_t>(y * SCREEN_WIDTH + x), colour);
}

std::uint8_t get_screen_pixel(std::int16_t x, std::int16_t y) {
  if (!on_screen(x, y)) return 0;
  return pc::video_read(static_cast<std::uint16_t>(y * SCREEN_WIDTH + x));
}

void draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour) {
  const std::uint8_t index = palette_index(colour);
  // Vertical and horizontal lines only; the far end is not drawn.
  if (x1 == x2) {
    for (int y = y1; y < y2; ++y) put_screen_pixel(x1, static_cast<std::int16_t>(y), index);
  }
  if (y1 == y2) {
    for (int x = x1; x < x2; ++x) put_screen_pixel(static_cast<std::int16_t>(x), y1, index);
  }
}

void draw_box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour) {
  // Both corners belong to the outline: the bottom line reaches one further
  // to take the bottom-right corner.
  draw_line(x1, y1, x2, y1, colour);
  draw_line(x1, y2, static_cast<std::int16_t>(x2 + 1), y2, colour);
  draw_line(x1, y1, x1, y2, colour);
  draw_line(x2, y1, x2, y2, colour);
}

void draw_picture_at(std::int16_t x, std::int16_t y) {
  const std::uint8_t on = palette_index(app.color_on);
  const std::uint8_t off = palette_index(app.color_off);
  for (int r = 0; r < PICTURE_HEIGHT; ++r) {
    for (int j = 0; j < PICTURE_WIDTH; ++j) {
      put_screen_pixel(static_cast<std::int16_t>(x + j), static_cast<std::int16_t>(y + r),
                       picture_pixel(j, r) ? on : off);
    }
  }
}

void draw_grid() {
  for (int r = 0; r < PICTURE_HEIGHT; ++r) {
    for (int j = 0; j < PICTURE_WIDTH; ++j) {
      const std::int16_t colour = picture_pixel(j, r) ? app.color_on : app.color_off;
      // The 3x3 interior of the cell; its left column and top row are grid lines.
      for (int k = 1; k <= 3; ++k) {
        draw_line(static_cast<std::int16_t>(4 * j + 1), static_cast<std::int16_t>(4 * r + k),
                  static_cast<std::int16_t>(4 * j + 4), static_cast<std::int16_t>(4 * r + k), colour);
      }
    }
  }
}

std::uint8_t grid_line_colour() { return static_cast<std::uint8_t>(palette_index(app.color_off) ^ 8); }

