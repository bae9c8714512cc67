#include "files/file_write.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "files/file_read.h"
#include "pc/services.h"

bool write_in_place(int handle, long offset, const std::uint8_t* data, int count) {
  const long size = pc::dos_seek(handle, 0, SEEK_END);
  if (size < 0 || count < 0) return false;
  std::vector<std::uint8_t> old(static_cast<std::size_t>(count));
  int had = 0;
  if (offset < size && pc::dos_seek(handle, offset, SEEK_SET) == offset) {
    had = read_up_to(handle, old.data(), static_cast<int>(std::min<long>(count, size - offset)));
  }
  if (pc::dos_seek(handle, offset, SEEK_SET) != offset) return false;
  const int written = pc::dos_write(handle, data, static_cast<unsigned>(count));
  if (written == count) return true;
  if (written > 0) {
    // Bytes written over old ones took no room on the disk, so putting the
    // old ones back does not need any either.
    if (had > 0 && pc::dos_seek(handle, offset, SEEK_SET) == offset) {
      pc::dos_write(handle, old.data(), static_cast<unsigned>(had));
    }
    if (pc::dos_seek(handle, size, SEEK_SET) == size) pc::dos_write(handle, nullptr, 0);
  }
  return false;
}
