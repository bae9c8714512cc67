#pragma once
// The status area of the editor screen, and the console messages shared by
// several screens.
#include <cstdint>

// Writes `text` literally at text cell (col, row), 1-based, with the mouse
// pointer hidden.
void status_text(std::int16_t col, std::int16_t row, const char* text);
// The percentage and the 20-cell bar at (col, row).
void show_progress(std::int16_t col, std::int16_t row, std::int16_t percent);
// Writes the bell character to the console.
void beep();
// "\n\n %s is missing!\a\n\n" on the console, then a wait for any key.
void report_missing_file(const char* name);
// " Can not write NAME, disk full?" on the status line, padded to its 38
// cells: a write of the program's own file did not (all) reach the disk.
void report_write_failure(const char* name);
