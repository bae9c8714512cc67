#pragma once
// Writing into the program's own files so that a write the disk does not take
// leaves the file as it was.
#include <cstdint>

// Writes `count` bytes at `offset` of an open file. When the disk takes only
// part of them, the bytes that were there are put back and the file gets its
// old length again (a write of no bytes at that length). True when all
// `count` bytes were written.
bool write_in_place(int handle, long offset, const std::uint8_t* data, int count);
