#pragma once
// Two-colour BMP import and the region picker.
#include <cstdint>

inline constexpr int BMP_BUFFER_BYTES = 10000;

int import_bmp(const char* path);
void pick_region(std::int16_t width, std::int16_t height, const std::uint8_t* buffer, int bytes_read);
void toggle_pick_frame(std::int16_t mouse_x, std::int16_t mouse_y);
void preview_bmp_info(const char* path);
// The import's checks of a file's first `bytes_read` bytes (at least 34, the
// rest zero): the status message of the first that fails, or nullptr when
// the import takes the file.
const char* bmp_import_refusal(const std::uint8_t* file, int bytes_read);
