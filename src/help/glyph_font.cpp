// The glyph font VEK.15 and the text renderer of the 640x480 mode.
//
// VEK.15 (little-endian): entry count (int16) at 0, index offset (uint32) at
// 2; at the index offset one 6-byte entry per glyph: the code (lead byte *
// 256 + trail byte) and the file position of its 30 glyph bytes. Only the
// index is held in memory, as a list of far-heap nodes in file order; glyphs
// are read from the open file when they are drawn.
#include "help/glyph_font.h"

#include <array>
#include <cstdio>

#include "base/app_state.h"
#include "base/status.h"
#include "pc/services.h"

namespace {

constexpr int kGlyphBytes = 30;
constexpr int kGlyphRows = 15;
constexpr int kGlyphWidth = 16;
constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kCellColumns = 80;
constexpr int kCellRows = 30;
constexpr int kBytesPerRow = 80;  // one plane of mode 0x12
constexpr std::uint8_t kTab = 0x09;

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Division that rounds down, so a position left of or above the screen never
// lands in its first cell.
long floor_div(long value, long divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

void append_entry(GlyphEntry* entry) {
  GlyphFont& font = app.glyph_font;
  if (font.head == nullptr) {
    font.head = entry;
  } else {
    font.tail->next = entry;
  }
  font.tail = entry;
}

// Reads `count` index entries from the file position. A short read ends the
// index (no entry is made from a partial record); so does a far heap that
// cannot supply another node. What was read before stays usable.
void read_index(int handle, int count) {
  while (count > 0) {
    std::array<std::uint8_t, 6> record{};
    if (pc::dos_read(handle, record.data(), record.size()) != static_cast<int>(record.size())) {
      return;
    }
    auto* entry = static_cast<GlyphEntry*>(pc::farmalloc(sizeof(GlyphEntry)));
    if (entry == nullptr) return;
    entry->code = le16(record.data());
    entry->offset = le32(record.data() + 2);
    entry->next = nullptr;
    append_entry(entry);
    --count;
  }
}

bool glyph_fits(long byte_column, long y) {
  return byte_column >= 0 && byte_column * 8 + kGlyphWidth <= kScreenWidth && y >= 0 &&
         y + kGlyphRows <= kScreenHeight;
}

// Fills `glyph` from the font file. A read that fails or comes up short
// leaves the bytes it did not deliver as they were.
void read_glyph(std::uint32_t offset, std::array<std::uint8_t, kGlyphBytes>& glyph) {
  const int handle = app.glyph_font.file;
  if (pc::dos_seek(handle, static_cast<long>(offset), SEEK_SET) < 0) return;
  std::array<std::uint8_t, kGlyphBytes> read{};
  const int got = pc::dos_read(handle, read.data(), kGlyphBytes);
  for (int k = 0; k < got && k < kGlyphBytes; ++k) glyph[k] = read[k];
}

void draw_glyph_bios(int byte_column, int y, std::uint8_t foreground, std::uint8_t background,
                     const std::uint8_t* glyph) {
  const int left = byte_column * 8;
  for (int r = kGlyphRows - 1; r >= 0; --r) {
    for (int c = kGlyphWidth - 1; c >= 0; --c) {
      const bool set = (glyph[2 * r + c / 8] >> (7 - c % 8)) & 1;
      pc::bios_write_pixel(static_cast<std::uint16_t>(left + c), static_cast<std::uint16_t>(y + r),
                           set ? foreground : background);
    }
  }
}

// Writes the glyph straight into the planes: the foreground planes get the
// glyph's bits, every other plane gets zeros, so set pixels take the colour
// and clear pixels become colour 0.
void draw_glyph_planar(int byte_column, int y, std::uint8_t colour, const std::uint8_t* glyph) {
  pc::outportb(0x3C4, 2);
  pc::outportb(0x3C5, colour);
  for (int r = 0; r < kGlyphRows; ++r) {
    const auto offset = static_cast<std::uint16_t>(kBytesPerRow * (y + r) + byte_column);
    pc::video_write(offset, glyph[2 * r]);
    pc::video_write(static_cast<std::uint16_t>(offset + 1), glyph[2 * r + 1]);
  }
  pc::outportb(0x3C5, static_cast<std::uint8_t>((colour ^ 0x0F) & 0x0F));
  for (int r = 0; r < kGlyphRows; ++r) {
    const auto offset = static_cast<std::uint16_t>(kBytesPerRow * (y + r) + byte_column);
    pc::video_write(offset, 0);
    pc::video_write(static_cast<std::uint16_t>(offset + 1), 0);
  }
  pc::outportb(0x3C5, 0x0F);
}

}  // namespace

void font_open(const char* name) {
  GlyphFont& font = app.glyph_font;
  font.head = nullptr;
  font.tail = nullptr;
  const int handle = pc::dos_open(name, pc::kOpenReadWrite);
  if (handle < 0) {
    font.file = -1;
    report_missing_file(name);
    return;
  }
  font.file = static_cast<std::int16_t>(handle);

  std::array<std::uint8_t, 6> header{};
  if (pc::dos_seek(handle, 0, SEEK_SET) < 0 ||
      pc::dos_read(handle, header.data(), header.size()) != static_cast<int>(header.size())) {
    return;  // too short for a header: an empty index
  }
  const auto count = static_cast<std::int16_t>(le16(header.data()));
  const std::uint32_t index_offset = le32(header.data() + 2);
  if (count <= 0) return;
  if (pc::dos_seek(handle, static_cast<long>(index_offset), SEEK_SET) < 0) return;
  read_index(handle, count);
}

void font_close() {
  GlyphFont& font = app.glyph_font;
  while (font.head != nullptr) {
    GlyphEntry* entry = font.head;
    font.head = entry->next;
    pc::farfree(entry);
  }
  font.tail = nullptr;
  if (font.file >= 0) pc::dos_close(font.file);
  font.file = -1;
}

std::uint32_t font_find(std::uint16_t code) {
  for (const GlyphEntry* entry = app.glyph_font.head; entry != nullptr; entry = entry->next) {
    if (entry->code == code) return entry->offset;
  }
  return 0;
}

void draw_text(std::int16_t x, std::int16_t y, std::int16_t colour, const char* text) {
  std::array<std::uint8_t, kGlyphBytes> glyph;
  glyph.fill(0xFF);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // The origin moves on by 56 pixels at each tab; kept wide so that a long
  // line of tabs cannot wrap it round.
  long origin = x;
  for (long i = 0; bytes[i] != 0;) {
    const long column = floor_div(origin + 8 * i, 8);
    if (bytes[i] >= 0x80 && bytes[i + 1] != 0) {
      const auto code = static_cast<std::uint16_t>(bytes[i] << 8 | bytes[i + 1]);
      const std::uint32_t offset = font_find(code);
      if (offset != 0) {
        read_glyph(offset, glyph);
        if (glyph_fits(column, y)) {
          draw_glyph(static_cast<std::int16_t>(column), y, colour, glyph.data());
        }
        i += 2;
        continue;
      }
    }
    if (bytes[i] == kTab) {
      origin += 56;
    } else if (column >= 0 && column < kCellColumns) {
      bios_putc(static_cast<std::int16_t>(column), static_cast<std::int16_t>(floor_div(y, 16)),
                static_cast<std::uint8_t>(colour), bytes[i]);
    }
    ++i;
  }
}

void text_at(std::int16_t column, std::int16_t row, const char* text) {
  const int x = 8 * (column - 1);
  const int y = 16 * (row - 1);
  if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) return;
  draw_text(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 7, text);
}

void bios_putc(std::int16_t column, std::int16_t row, std::uint8_t attribute, std::uint8_t ch) {
  if (column < 0 || column >= kCellColumns || row < 0 || row >= kCellRows) return;
  pc::bios_set_cursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
  pc::bios_write_char_attr(ch, attribute, 1);
}

void draw_glyph(std::int16_t byte_column, std::int16_t y, std::int16_t colour,
                const std::uint8_t* glyph) {
  if (!glyph_fits(byte_column, y)) return;  // a glyph is drawn whole or not at all
  const auto foreground = static_cast<std::uint8_t>(colour & 0xFF);
  const auto background = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
  if (app.glyph_planar == 1) {
    draw_glyph_planar(byte_column, y, foreground, glyph);
  } else {
    draw_glyph_bios(byte_column, y, foreground, background, glyph);
  }
}

void clear_cells(std::int16_t column, std::int16_t row, std::int16_t width, std::int16_t height,
                 std::uint8_t ch) {
  for (int r = row; r < row + height; ++r) {
    for (int c = column; c < column + width; ++c) {
      bios_putc(static_cast<std::int16_t>(c), static_cast<std::int16_t>(r), 7, ch);
    }
  }
}
