#pragma once
// The 72x14 one-bit picture and its transforms. Pure data: nothing here draws.
#include <cstdint>

#include "base/app_state.h"

inline constexpr int PICTURE_WIDTH = 72;
inline constexpr int PICTURE_HEIGHT = 14;

bool picture_pixel(int x, int y);
void picture_set_pixel(int x, int y);
void picture_clear_pixel(int x, int y);
void picture_clear();
void picture_invert();
void picture_rotate_left();
void picture_rotate_right();
void picture_rotate_up();
void picture_rotate_down();
void picture_to_rows(PictureRows& destination);
void picture_from_rows(const PictureRows& source);
