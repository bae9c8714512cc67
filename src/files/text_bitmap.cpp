// *.NGG (group graphic) and *.NOL (operator logo) files: a header, then the
// 1008 pixels of the 72x14 picture as the characters '0' and '1', row after
// row, with no line ends. Read straight into the picture as the browser's
// preview.
#include "files/text_bitmap.h"

#include <array>
#include <cstdint>

#include "base/app_state.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "files/file_read.h"
#include "pc/services.h"

namespace {

// Shown instead of a code out of range, as wide as "%03d - %02d" of a valid
// code, so either covers the other.
constexpr char kRefusedCode[] = "Bad code";
static_assert(sizeof kRefusedCode - 1 == 8);

// Opens a text bitmap for reading and writing (a read-only file fails and
// counts as not found); reports the failure on the bottom row.
int open_text_bitmap(const char* path) {
  const int handle = pc::dos_open(path, pc::kOpenReadWrite);
  if (handle < 0) {
    pc::gotoxy(1, 25);
    pc::console_printf(" %s File not found!\a", path);
  }
  return handle;
}

// Reads the pixel block at the file position into the picture. Each group of
// 8 characters makes one byte: (character - '0') shifted to its bit and kept
// to 8 bits, so '0' and '1' are exactly one pixel each and other characters
// spill into the neighbouring bits. Characters the file lacks count as '0'.
void read_pixel_block(int handle) {
  std::array<std::uint8_t, BITMAP_CHARACTERS> chars;
  chars.fill('0');
  read_up_to(handle, chars.data(), BITMAP_CHARACTERS);
  std::size_t next = 0;
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int c = 0; c < 9; ++c) {
      unsigned value = 0;
      for (int k = 0; k < 8; ++k) {
        const unsigned digit = static_cast<unsigned>(chars[next++] - 0x30) & 0xFFu;
        value |= (digit << (7 - k)) & 0xFFu;
      }
      app.picture[static_cast<std::size_t>(c * 14 + y)] = static_cast<std::uint8_t>(value);
    }
  }
}

}  // namespace

void load_ngg(const char* path) {
  const int handle = open_text_bitmap(path);
  if (handle < 0) return;
  std::uint8_t header[NGG_HEADER_BYTES];
  read_up_to(handle, header, NGG_HEADER_BYTES);  // not interpreted
  read_pixel_block(handle);
  draw_picture_at(8, 20);
  pc::dos_close(handle);
}

void load_nol(const char* path) {
  const int handle = open_text_bitmap(path);
  if (handle < 0) return;
  std::uint8_t header[NOL_HEADER_BYTES] = {};
  const int got = read_up_to(handle, header, NOL_HEADER_BYTES);
  // The country code at offset 6 and the network code at offset 8; a header
  // too short to hold one of them leaves it unchanged. A code out of range
  // is refused: the code in effect stays, and the place of the code says so
  // in as many columns as a code takes.
  const unsigned mcc = header[6] | header[7] << 8, mnc = header[8] | header[9] << 8;
  pc::gotoxy(12, 4);
  if ((got >= 8 && mcc > MCC_MAX) || (got >= 10 && mnc > MNC_MAX)) {
    pc::console_write(kRefusedCode);
  } else {
    if (got >= 8) app.mcc = static_cast<std::int16_t>(mcc);
    if (got >= 10) app.mnc = static_cast<std::int16_t>(mnc);
    pc::console_printf("%03d - %02d", app.mcc, app.mnc);
  }
  read_pixel_block(handle);
  draw_picture_at(8, 20);
  pc::dos_close(handle);
}
