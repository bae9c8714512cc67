#pragma once
// The glyph font file VEK.15 and the text renderer of the 640x480 mode.
#include <cstdint>

void font_open(const char* name);
void font_close();
std::uint32_t font_find(std::uint16_t code);
void draw_text(std::int16_t x, std::int16_t y, std::int16_t colour, const char* text);
void text_at(std::int16_t column, std::int16_t row, const char* text);
void bios_putc(std::int16_t column, std::int16_t row, std::uint8_t attribute, std::uint8_t ch);
void draw_glyph(std::int16_t byte_column, std::int16_t y, std::int16_t colour, const std::uint8_t* glyph);
void clear_cells(std::int16_t column, std::int16_t row, std::int16_t width, std::int16_t height,
                 std::uint8_t ch);
