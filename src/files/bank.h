#pragma once
// Picture bank files (*.14) and the network code file VEK.DAT.
#include <cstdint>

inline constexpr int BANK_SLOTS = 18;
inline constexpr int SLOT_SIZE = 126;

// The slot prompt: shows `prompt`, reads a key, returns the slot 0..17 or -1.
int prompt_slot(const char* prompt);
void load_slot();
void save_slot();
void draw_bank_thumbnails();
// VEK.DAT: read at start (defaults stand when missing; a code out of range
// is refused and sets network_code_refused), written by the network code
// entry. The write is true when all four bytes reached the disk; otherwise
// the file is as it was (or absent, as it was).
void read_network_code_file();
bool write_network_code_file();
