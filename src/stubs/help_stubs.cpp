/*
 * Defines weak text, glyph and help-page functions that draw nothing, so code calling them links
 * without the font or the screens; strong definitions take their place when linked.
 */
#include "help/glyph_font.h"
#include "help/help_screen.h"
__attribute__((weak)) void font_open(const char*) {}
__attribute__((weak)) void font_close() {}
// Gives 0 for every argument, with or without a font_open before it.
__attribute__((weak)) std::uint32_t font_find(std::uint16_t) { return 0; }
__attribute__((weak)) void draw_text(std::int16_t, std::int16_t, std::int16_t, const char*) {}
__attribute__((weak)) void text_at(std::int16_t, std::int16_t, const char*) {}
__attribute__((weak)) void bios_putc(std::int16_t, std::int16_t, std::uint8_t, std::uint8_t) {}
__attribute__((weak)) void draw_glyph(std::int16_t, std::int16_t, std::int16_t, const std::uint8_t*) {}
__attribute__((weak)) void clear_cells(std::int16_t, std::int16_t, std::int16_t, std::int16_t, std::uint8_t) {}
// Without extern these two const arrays would be local to this file and could not be weak.
extern __attribute__((weak)) const char chinese_help_page[] = "";
extern __attribute__((weak)) const char english_help_page[] = "";
__attribute__((weak)) void show_text(const char*) {}
__attribute__((weak)) void show_help_page(int) {}
__attribute__((weak)) void show_help() {}
__attribute__((weak)) void show_received_content() {}
