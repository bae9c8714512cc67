#pragma once
// The file browser with its previews.
#include <cstdint>

#include "base/app_state.h"

inline constexpr int FILE_PATTERN_SIZE = 16;
inline constexpr int WINDOW_ROWS = 21;

// The pattern of the last directory search; "*.*" until the browser first runs.
extern char file_pattern[FILE_PATTERN_SIZE];

// Returns 1 with the chosen name in name_out (at least 13 bytes), else 0.
int file_browser(char* name_out);
// Lists the files matching file_pattern. Returns false when the far heap ran
// out and the list holds only the files found until then.
bool dir_list_build();
void dir_list_append(DirEntry* entry);
void dir_list_free();
void browser_draw_list();
void browser_mark();
void bank_preview(const char* name);
