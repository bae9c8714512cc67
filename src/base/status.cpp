// The status area of the editor screen (status line and progress bar) and the
// console messages several screens share.
#include "base/status.h"

#include <cstdio>

#include "base/mouse.h"
#include "pc/services.h"

namespace {

constexpr int BAR_CELLS = 20;
constexpr int BAR_WIDTH = 25;  // "100% " and the 20 cells
constexpr char FULL_CELL = static_cast<char>(0xDB);
constexpr char SHADED_CELL = static_cast<char>(0xB1);
constexpr int STATUS_WIDTH = 38;

}  // namespace

void status_text(std::int16_t col, std::int16_t row, const char* text) {
  pc::gotoxy(col, row);
  mouse_cursor(0);
  pc::console_write(text);
  mouse_cursor(1);
}

void show_progress(std::int16_t col, std::int16_t row, std::int16_t percent) {
  // Wide enough for any 16-bit percentage, its "% " and the bar.
  char line[40];
  if (percent == 0) {
    std::snprintf(line, sizeof line, "%*s", BAR_WIDTH, "");
  } else {
    const int n = std::snprintf(line, sizeof line, "%3d%% ", percent);
    char* cell = line + n;
    for (int i = 0; i < BAR_CELLS; ++i) *cell++ = i * 100 / BAR_CELLS < percent ? FULL_CELL : SHADED_CELL;
    *cell = '\0';
  }
  mouse_cursor(0);
  pc::gotoxy(col, row);
  pc::console_write(line);
  mouse_cursor(1);
}

void beep() { pc::console_putc('\a'); }

void report_missing_file(const char* name) {
  pc::console_printf("\n\n %s is missing!\a\n\n", name);
  pc::bios_read_key();
}

void report_write_failure(const char* name) {
  // An 8.3 name with its dot fits the line; a longer one is cut.
  char line[STATUS_WIDTH + 1];
  const int n = std::snprintf(line, sizeof line, " Can not write %.11s, disk full?", name);
  for (int i = n < 0 ? 0 : n; i < STATUS_WIDTH; ++i) line[i] = ' ';
  line[STATUS_WIDTH] = '\0';
  status_text(1, 24, line);
}
