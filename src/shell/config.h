#pragma once
// Start values, vek.ini and VEK.DAT.

inline constexpr int CONFIG_LINE_SIZE = 20;

// Sets the start values, seeds the random generator, reads vek.ini and VEK.DAT.
void load_config();
