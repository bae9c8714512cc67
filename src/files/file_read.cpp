/*
 * Loops over DOS reads until the count is met.
 */
#include "files/file_read.h"

#include "pc/services.h"

int read_up_to(int handle, std::uint8_t* buffer, int count) {
  int got = 0;
  while (got < count) {
    const int n = pc::dos_read(handle, buffer + got, static_cast<unsigned>(count - got));
    // An error also ends here, keeping earlier bytes counted.
    if (n <= 0) break;
    got += n;
  }
  return got;
}
