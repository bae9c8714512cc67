// Two-colour Windows BMP files: the browser's information page, the import
// with its checks, and the region picker that takes a 72x14 part of the
// bitmap as the picture.
#include "files/bmp_import.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/app_state.h"
#include "base/constants.h"
#include "base/status.h"
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "files/file_read.h"
#include "pc/services.h"

namespace {

// The header fields that are read; only the low 16 bits of the 32-bit
// fields count, except for the compression.
constexpr int kDataOffsetAt = 10;
constexpr int kInfoSizeAt = 14;
constexpr int kWidthAt = 18;
constexpr int kHeightAt = 22;
constexpr int kPlanesAt = 26;
constexpr int kBitsAt = 28;
constexpr int kCompressionAt = 30;
constexpr int kHeaderBytes = 34;  // everything the checks look at
constexpr int kPreviewBytes = 256;

constexpr std::uint8_t kWhite = 15;
constexpr std::uint8_t kFrameXor = 0x0F;
constexpr char kCheck = '\xFB';

constexpr char kNoMemory[] = "Memory not enough to import BMP file. ";
constexpr char kNotBmp[] = " Not .BMP file                        ";
constexpr char kNotWindows[] = " Not Windows .BMP file                ";
constexpr char kSizeRange[] = " Image size out of range (320x200)    ";
constexpr char kNotTwoColours[] = "Only 2 colors .BMP files can be import";
constexpr char kCompressed[] = " Can not import compressed file       ";
// Our own check: a negative size, or rows that the file does not hold.
constexpr char kBadBmp[] = " Bad .BMP file, can not import        ";

static_assert(sizeof(kNoMemory) - 1 == 38 && sizeof(kNotBmp) - 1 == 38 && sizeof(kNotWindows) - 1 == 38 &&
              sizeof(kSizeRange) - 1 == 38 && sizeof(kNotTwoColours) - 1 == 38 &&
              sizeof(kCompressed) - 1 == 38 && sizeof(kBadBmp) - 1 == 38);

std::uint16_t word_at(const std::uint8_t* bytes, int at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
std::int16_t signed_word_at(const std::uint8_t* bytes, int at) {
  return static_cast<std::int16_t>(word_at(bytes, at));
}
std::uint32_t dword_at(const std::uint8_t* bytes, int at) {
  return static_cast<std::uint32_t>(word_at(bytes, at)) | static_cast<std::uint32_t>(word_at(bytes, at + 2)) << 16;
}

// Bytes of one stored row: the width in bits rounded up to whole 32-bit words.
int row_stride(std::int16_t width) {
  return (static_cast<std::uint16_t>(width) + 31) / 32 * 4;
}

// Opens a file as the program opens its own files: read and write, so a
// read-only file fails.
int open_bmp(const char* path) { return pc::dos_open(path, pc::kOpenReadWrite); }

// The header checks of the import, in their order; returns the message of
// the first that fails, or nullptr when the bitmap can be picked from.
const char* import_refusal(const std::uint8_t* file, int bytes_read) {
  if (file[0] != 'B' || file[1] != 'M') return kNotBmp;
  if (word_at(file, kInfoSizeAt) != 40) return kNotWindows;
  const std::int16_t width = signed_word_at(file, kWidthAt);
  const std::int16_t height = signed_word_at(file, kHeightAt);
  if (width > SCREEN_WIDTH || height > SCREEN_HEIGHT) return kSizeRange;
  if (word_at(file, kPlanesAt) != 1 || word_at(file, kBitsAt) != 1) return kNotTwoColours;
  if (dword_at(file, kCompressionAt) != 0) return kCompressed;
  // Top-down bitmaps (negative height) and rows beyond what was read are
  // refused rather than drawn from memory the file never filled.
  if (width < 0 || height < 0) return kBadBmp;
  const long rows_end = static_cast<long>(word_at(file, kDataOffsetAt)) + static_cast<long>(row_stride(width)) * height;
  if (rows_end > bytes_read) return kBadBmp;
  return nullptr;
}

struct MousePosition {
  std::int16_t x = 0, y = 0;
  bool operator==(const MousePosition&) const = default;
};

// The 72x14 region for a mouse position: its right column and bottom row,
// pushed in so that the whole region lies on the screen.
struct Region {
  int right, bottom;
};
Region region_at(std::int16_t mouse_x, std::int16_t mouse_y) {
  return {std::clamp(mouse_x / 2, PICTURE_WIDTH - 1, SCREEN_WIDTH - 1),
          std::clamp(static_cast<int>(mouse_y), PICTURE_HEIGHT - 1, SCREEN_HEIGHT - 1)};
}

std::uint16_t screen_offset(int x, int y) { return static_cast<std::uint16_t>(y * SCREEN_WIDTH + x); }

void xor_screen(int x, int y, std::uint8_t mask) {
  const std::uint16_t at = screen_offset(x, y);
  pc::video_write(at, static_cast<std::uint8_t>(pc::video_read(at) ^ mask));
}

// Draws the stored rows in white on the cleared screen, the first stored row
// at the bottom. Padding bits are drawn like the others.
void draw_bitmap(std::int16_t width, std::int16_t height, const std::uint8_t* buffer, int bytes_read) {
  static const std::array<std::uint8_t, SCREEN_WIDTH * SCREEN_HEIGHT> kBlack{};
  pc::video_copy_in(kBlack.data(), kBlack.size());
  if (width < 0 || height < 0) return;
  const int stride = row_stride(width);
  int at = word_at(buffer, kDataOffsetAt);
  for (int y = std::min<int>(height, SCREEN_HEIGHT) - 1; y >= 0; --y) {
    for (int k = 0; k < stride; ++k, ++at) {
      if (at >= bytes_read) return;
      const std::uint8_t byte = buffer[at];
      for (int j = 0; j < 8; ++j) {
        const int x = 8 * k + j;
        if ((byte & (0x80 >> j)) && x < SCREEN_WIDTH) pc::video_write(screen_offset(x, y), kWhite);
      }
    }
  }
}

// Takes the region as the picture: lit screen pixels become set pixels.
void take_region(const Region& region) {
  const int left = region.right - (PICTURE_WIDTH - 1);
  const int top = region.bottom - (PICTURE_HEIGHT - 1);
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      if (pc::video_read(screen_offset(left + x, top + y)) != 0) {
        picture_set_pixel(x, y);
      } else {
        picture_clear_pixel(x, y);
      }
    }
  }
}

}  // namespace

int import_bmp(const char* path) {
  auto* buffer = static_cast<std::uint8_t*>(pc::farmalloc(BMP_BUFFER_BYTES));
  if (buffer == nullptr) {
    redraw_editor();
    status_text(1, 24, kNoMemory);
    return 0;
  }
  redraw_editor();
  const int handle = open_bmp(path);
  if (handle < 0) {
    pc::gotoxy(1, 24);
    mouse_cursor(0);
    pc::console_printf(" %s File not found!\a", path);
    mouse_cursor(1);
    pc::farfree(buffer);
    return 0;
  }
  // Header bytes beyond a short file read as 0.
  std::fill(buffer, buffer + kHeaderBytes, std::uint8_t{0});
  const int bytes_read = read_up_to(handle, buffer, BMP_BUFFER_BYTES);
  if (const char* refusal = import_refusal(buffer, bytes_read)) {
    status_text(1, 24, refusal);
  } else {
    pick_region(signed_word_at(buffer, kWidthAt), signed_word_at(buffer, kHeightAt), buffer, bytes_read);
  }
  pc::dos_close(handle);
  pc::farfree(buffer);
  return 0;
}

void pick_region(std::int16_t width, std::int16_t height, const std::uint8_t* buffer, int bytes_read) {
  mouse_cursor(0);
  draw_bitmap(width, height, buffer, bytes_read);
  mouse_cursor(1);

  MousePosition last;
  MousePosition press;
  bool press_pending = false;
  bool picked = false;
  std::uint16_t key = 0;
  toggle_pick_frame(last.x, last.y);
  while (key != KEY_ESC) {
    if (pc::bios_key_ready()) key = pc::bios_read_key();  // other keys are ignored
    std::uint16_t buttons = 0;
    MousePosition now;
    mouse_read(buttons, now.x, now.y);
    if (now != last) {
      mouse_cursor(0);
      pc::gotoxy(1, 25);
      pc::console_printf("X = %3d | Y = %3d | B = %2X", now.x / 2, now.y, buttons);
      mouse_cursor(1);
      toggle_pick_frame(last.x, last.y);
      last = now;
      toggle_pick_frame(last.x, last.y);
    }
    const bool left = (buttons & 1) != 0;
    if (left && !press_pending) {
      press_pending = true;
      press = now;
    }
    if (press_pending && !left) {
      press_pending = false;
      // Only a release exactly where the press was picks.
      if (now == press) {
        picked = true;
        break;
      }
    }
  }
  if (picked) {
    toggle_pick_frame(last.x, last.y);
    mouse_cursor(0);
    take_region(region_at(last.x, last.y));
    mouse_cursor(1);
  }
  redraw_editor();
}

void toggle_pick_frame(std::int16_t mouse_x, std::int16_t mouse_y) {
  const Region region = region_at(mouse_x, mouse_y);
  const int left = region.right - (PICTURE_WIDTH - 1);
  const int top = region.bottom - (PICTURE_HEIGHT - 1);
  mouse_cursor(0);
  for (int y = top; y <= region.bottom; ++y) {
    xor_screen(region.right, y, kFrameXor);
    xor_screen(left, y, kFrameXor);
  }
  for (int x = left; x <= region.right; ++x) {
    xor_screen(x, region.bottom, kFrameXor);
    xor_screen(x, top, kFrameXor);
  }
  mouse_cursor(1);
}

void preview_bmp_info(const char* path) {
  const int handle = open_bmp(path);
  if (handle < 0) {
    pc::gotoxy(1, 25);
    pc::console_printf(" %s File not found!\a", path);
    return;
  }
  // A file shorter than the header reads as zeros where it ends.
  std::array<std::uint8_t, kPreviewBytes> file{};
  read_up_to(handle, file.data(), kPreviewBytes);
  // The import reads the file up to its buffer's size.
  const long file_size = pc::dos_seek(handle, 0, SEEK_END);
  const int import_bytes = static_cast<int>(std::clamp<long>(file_size, 0, BMP_BUFFER_BYTES));
  bool importable = true;

  if (file[0] == 'B' && file[1] == 'M') {
    status_text(1, 4, "\xFB" "BMP file     ");
  } else {
    status_text(1, 4, " Not .BMP file");
    importable = false;
  }
  if (word_at(file.data(), kInfoSizeAt) == 40) {
    status_text(1, 6, "\xFB" "Windows .BMP file  ");
  } else {
    status_text(1, 6, "No Windows .BMP file");
    importable = false;
  }

  // The sizes: a check mark over the label's leading blank when the import
  // will take them. A negative size is refused by the import, so it is not
  // marked here either.
  const std::int16_t width = signed_word_at(file.data(), kWidthAt);
  const std::int16_t height = signed_word_at(file.data(), kHeightAt);
  status_text(1, 8, " Image size X = ");
  mouse_cursor(0);
  pc::console_printf("%3d", width);
  mouse_cursor(1);
  status_text(1, 10, " Image size Y = ");
  mouse_cursor(0);
  pc::console_printf("%3d", height);
  mouse_cursor(1);
  const char check_mark[2] = {kCheck, '\0'};
  if (width >= 0 && width <= SCREEN_WIDTH) {
    status_text(1, 8, check_mark);
  } else {
    importable = false;
  }
  if (height >= 0 && height <= SCREEN_HEIGHT) {
    status_text(1, 10, check_mark);
  } else {
    importable = false;
  }

  // Other bit counts show no line; the verdict below still counts them.
  switch (word_at(file.data(), kBitsAt)) {
    case 1: status_text(1, 12, "\xFB" "2 Colors    "); break;
    case 4: status_text(1, 12, " 16 Colors   "); importable = false; break;
    case 8: status_text(1, 12, " 256 Colors  "); importable = false; break;
    case 24: status_text(1, 12, " Full Colors "); importable = false; break;
    default: break;
  }
  if (dword_at(file.data(), kCompressionAt) == 0) {
    status_text(1, 14, "\xFB" "No compressed");
  } else {
    status_text(1, 14, " Compressed   ");
    importable = false;
  }
  // The verdict is the import's own: the lines above do not look at the
  // planes, at unusual bit counts or at rows that run past the end of the
  // file, and the import refuses all of these.
  if (import_refusal(file.data(), import_bytes) != nullptr) importable = false;
  status_text(1, 20, importable ? " Can be import    " : " Can not be import");
  pc::dos_close(handle);
}

const char* bmp_import_refusal(const std::uint8_t* file, int bytes_read) {
  return import_refusal(file, bytes_read);
}
