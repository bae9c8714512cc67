#pragma once
// Reading from a DOS file handle without ever trusting the file's length.
#include <cstdint>

// Reads up to `count` bytes into `buffer`, repeating short reads, and returns
// how many bytes arrived (0 on an error or at the end of the file). The
// bytes of `buffer` after them are left as they were, so a caller that
// prepared them gets its own values for whatever the file lacks.
int read_up_to(int handle, std::uint8_t* buffer, int count);
