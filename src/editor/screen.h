#pragma once
// Screen primitives of the 320x200 editor screen (the mouse calls with them).
#include <cstdint>

#include "base/mouse.h"

inline constexpr int SCREEN_WIDTH = 320;
inline constexpr int SCREEN_HEIGHT = 200;

void set_video_mode(std::uint8_t mode);
void draw_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour);
void draw_box(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::int16_t colour);
void draw_picture_at(std::int16_t x, std::int16_t y);
void draw_grid();
// color_off XOR 8.
std::uint8_t grid_line_colour();
// One screen byte of mode 0x13.
void put_screen_pixel(std::int16_t x, std::int16_t y, std::uint8_t colour);
std::uint8_t get_screen_pixel(std::int16_t x, std::int16_t y);

