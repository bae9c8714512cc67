#pragma once
// The file browser with its previews.
#include <cstdint>

#include "shell/app_state.h"

// Returns 1 with the chosen name in name_out (at least 13 bytes), else 0.
int file_browser(char* name_out);
void dir_list_build();
void dir_list_append(DirEntry* entry);
void dir_list_free();
void browser_draw_list();
void browser_mark();
void bank_preview(const char* name);
