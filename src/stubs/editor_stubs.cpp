/*
 * Lets code that draws, edits the picture or reads the mouse link without a screen behind it. Each
 * definition is weak, so a strong one of the same name wins at link time. The functions keep no
 * state: what a setter is given is dropped, and the getters return the same value on every call.
 */
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
__attribute__((weak)) bool picture_pixel(int, int) { return false; }
__attribute__((weak)) void picture_set_pixel(int, int) {}
__attribute__((weak)) void picture_clear_pixel(int, int) {}
__attribute__((weak)) void picture_clear() {}
__attribute__((weak)) void picture_invert() {}
__attribute__((weak)) void picture_rotate_left() {}
__attribute__((weak)) void picture_rotate_right() {}
__attribute__((weak)) void picture_rotate_up() {}
__attribute__((weak)) void picture_rotate_down() {}
// Leaves the caller's PictureRows as it was, so the caller reads back whatever it held before.
__attribute__((weak)) void picture_to_rows(PictureRows&) {}
__attribute__((weak)) void picture_from_rows(const PictureRows&) {}
__attribute__((weak)) void set_video_mode(std::uint8_t) {}
__attribute__((weak)) void draw_line(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
__attribute__((weak)) void draw_box(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::int16_t) {}
__attribute__((weak)) void draw_picture_at(std::int16_t, std::int16_t) {}
__attribute__((weak)) void draw_grid() {}
__attribute__((weak)) std::uint8_t grid_line_colour() { return 0; }
__attribute__((weak)) void put_screen_pixel(std::int16_t, std::int16_t, std::uint8_t) {}
__attribute__((weak)) std::uint8_t get_screen_pixel(std::int16_t, std::int16_t) { return 0; }
// vek_main takes 0 as no mouse driver and returns 1 before it draws the editor or opens the port.
__attribute__((weak)) std::uint16_t mouse_reset() { return 0; }
__attribute__((weak)) void mouse_cursor(std::int16_t) {}
// Writes all three outputs, so a caller may pass variables it has not set.
__attribute__((weak)) void mouse_read(std::uint16_t& b, std::int16_t& x, std::int16_t& y) { b = 0; x = 0; y = 0; }
__attribute__((weak)) void redraw_editor() {}
__attribute__((weak)) void grid_mouse(std::int16_t, std::int16_t, std::int16_t) {}
__attribute__((weak)) void button_click(std::int16_t, std::int16_t) {}
