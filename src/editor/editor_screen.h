#pragma once
// The editor screen and its mouse editing.
#include <cstdint>

void redraw_editor();
void grid_mouse(std::int16_t mouse_x, std::int16_t mouse_y, std::int16_t buttons);
void button_click(std::int16_t mouse_x, std::int16_t mouse_y);
