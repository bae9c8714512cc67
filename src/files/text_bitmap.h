#pragma once
// *.NGG and *.NOL text bitmap files.

inline constexpr int NGG_HEADER_BYTES = 16;
inline constexpr int NOL_HEADER_BYTES = 20;
inline constexpr int BITMAP_CHARACTERS = 1008;
// Where a *.NOL header keeps the country and network codes (16-bit
// little-endian words).
inline constexpr int NOL_MCC_OFFSET = 6;
inline constexpr int NOL_MNC_OFFSET = 8;

void load_ngg(const char* path);
void load_nol(const char* path);
