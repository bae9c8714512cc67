#pragma once
// Start values, vek.ini and VEK.DAT.

inline constexpr int CONFIG_LINE_SIZE = 20;

// Sets the start values, seeds the random generator, reads vek.ini and VEK.DAT.
void load_config();

// Applies one line as the vek.ini reader takes it in (at most
// CONFIG_LINE_SIZE - 1 characters, its line end included).
void apply_config_line(const char* line);
