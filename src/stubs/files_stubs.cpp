/*
 * Gives the slot, network code and import functions weak bodies that touch no file and yield to
 * strong definitions at link time.
 */
#include "files/bank.h"
#include "files/bmp_import.h"
#include "files/text_bitmap.h"
// Returns -1 at once, without reading a key or using the prompt text.
__attribute__((weak)) int prompt_slot(const char*) { return -1; }
__attribute__((weak)) void load_slot() {}
__attribute__((weak)) void save_slot() {}
__attribute__((weak)) void draw_bank_thumbnails() {}
__attribute__((weak)) void read_network_code_file() {}
__attribute__((weak)) void write_network_code_file() {}
__attribute__((weak)) void load_ngg(const char*) {}
__attribute__((weak)) void load_nol(const char*) {}
__attribute__((weak)) int import_bmp(const char*) { return 0; }
__attribute__((weak)) void pick_region(std::int16_t, std::int16_t, const std::uint8_t*, int) {}
__attribute__((weak)) void toggle_pick_frame(std::int16_t, std::int16_t) {}
__attribute__((weak)) void preview_bmp_info(const char*) {}
