// The VGA display: text mode 0x03, planar mode 0x12 and linear mode 0x13, the
// BIOS character output into them, and the default palettes.
#include "pc/vga.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Keeps three separate stores, text cells, four bit planes and a linear byte array, and the
// current mode decides which one the screen is read from. Character output runs through draw_cell,
// which teletype and write_char_attr call at the cursor, while pixel and memory writes go to the
// stores directly. Drawing marks the scanlines it covers through changed, so a reader can tell
// which rows to fetch again. On the way out, pixel and scanline turn the stores into colour
// indices, palette turns an index into RGB, and text_char recovers characters. Everything relies
// on set_mode having put the mode, memory and cursor in step.
constexpr std::uint16_t kBlankCell = 0x0720;  // space, light grey on black

constexpr std::array<Rgb, 16> kEgaColours{{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// Widens a 6-bit DAC level to 8 bits, rounding down: 0x3F gives 255 and 0x10 gives 16 * 255 / 63 =
// 64.
constexpr std::uint8_t scale6(int v) { return static_cast<std::uint8_t>(v * 255 / 63); }

// The VGA BIOS's default 256-colour palette of mode 0x13.
constexpr std::array<Rgb, 256> make_vga_palette() {
  // The table fills in order: 16 EGA colours, 16 greys, 9 blocks of 24 hues from index 32, then
  // black from 248, since 32 + 9 * 24 = 248.
  std::array<Rgb, 256> p{};
  for (int i = 0; i < 16; ++i) p[i] = kEgaColours[i];
  constexpr int greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                             0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t g = scale6(greys[i]);
    p[16 + i] = Rgb{g, g, g};
  }
  // Each row is one block's five intensity steps from weakest to strongest, in 6-bit units. A
  // higher first step means a paler block, and a lower last step a darker one.
  constexpr int levels[9][5] = {
      {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
      {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
      {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10},
  };
  // Red, green and blue as positions in a levels row, not as intensities. Hue 0 is {0, 0, 4}, so
  // in block 0 it takes levels 0x00, 0x00, 0x3F and entry 32 becomes pure blue (0, 0, 255).
  constexpr int hues[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
  };
  for (int block = 0; block < 9; ++block) {
    for (int h = 0; h < 24; ++h) {
      p[32 + block * 24 + h] = Rgb{scale6(levels[block][hues[h][0]]), scale6(levels[block][hues[h][1]]),
                                   scale6(levels[block][hues[h][2]])};
    }
  }
  for (int i = 248; i < 256; ++i) p[i] = Rgb{0, 0, 0};
  return p;
}

constexpr std::array<Rgb, 256> kVgaPalette = make_vga_palette();

}  // namespace

Vga::Vga() { set_mode(0x03); }

// Stamps the rows from first up to but not including end with a fresh count, so a row whose stamp
// is above a remembered count has been touched since. The range is clipped to the row table, and
// an empty range still advances the count.
void Vga::changed(int first, int end) {
  ++changes_;
  first = std::max(first, 0);
  end = std::min(end, kMaxHeight);
  for (int y = first; y < end; ++y) row_changes_[static_cast<std::size_t>(y)] = changes_;
}

int Vga::width() const { return mode_ == 0x13 ? 320 : 640; }
// Each height is rows() times cell_height(): 25 * 8 = 200, 30 * 16 = 480 and 25 * 16 = 400. The
// cell arithmetic in draw_cell and pixel depends on these agreeing.
int Vga::height() const { return mode_ == 0x13 ? 200 : mode_ == 0x12 ? 480 : 400; }
int Vga::columns() const { return mode_ == 0x13 ? 40 : 80; }
int Vga::rows() const { return mode_ == 0x12 ? 30 : 25; }
int Vga::cell_height() const { return mode_ == 0x13 ? 8 : 16; }

void Vga::set_mode(std::uint8_t mode) {
  // An unknown mode leaves the screen and all state as they were, so mode_ only ever takes one of
  // these three values.
  if (mode != 0x03 && mode != 0x12 && mode != 0x13) return;  // modes this VGA does not offer
  mode_ = mode;
  changed(0, kMaxHeight);
  linear_.fill(0);
  for (auto& plane : planes_) plane.fill(0);
  text_.fill(kBlankCell);
  seq_index_ = 0;
  // All four planes are enabled again, so a program that never touches the sequencer writes to
  // every plane.
  map_mask_ = 0x0F;
  gc_index_ = 0;
  read_map_ = 0;
  cursor_row_ = 0;
  cursor_column_ = 0;
}

// Clamping keeps the cursor inside the grid, which teletype needs because it detects the edges by
// equality with columns() and rows().
void Vga::set_cursor(int row, int column) {
  cursor_row_ = std::clamp(row, 0, rows() - 1);
  cursor_column_ = std::clamp(column, 0, columns() - 1);
}

void Vga::draw_cell(int row, int column, std::uint8_t ch, std::uint8_t fg) {
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) return;
  changed(row * cell_height(), (row + 1) * cell_height());
  switch (mode_) {
    case 0x03:
      // The character is the low byte and the attribute the high byte, the layout that kBlankCell
      // and pixel share.
      text_[static_cast<std::size_t>(row * 80 + column)] = static_cast<std::uint16_t>(ch | fg << 8);
      break;
    case 0x13: {
      const std::uint8_t* glyph = kFont8x8[ch];
      for (int r = 0; r < 8; ++r) {
        std::uint8_t* line = &linear_[static_cast<std::size_t>((row * 8 + r) * 320 + column * 8)];
        for (int b = 0; b < 8; ++b) line[b] = (glyph[r] & (0x80 >> b)) ? fg : 0;
      }
      break;
    }
    case 0x12: {
      const std::uint8_t* glyph = kFont8x16[ch];
      // Bit 7 of the colour asks for XOR, so drawing the same character twice with it restores the
      // cell.
      const bool xor_mode = fg & 0x80;
      for (int r = 0; r < 16; ++r) {
        const std::size_t offset = static_cast<std::size_t>((row * 16 + r) * 80 + column);
        for (int p = 0; p < 4; ++p) {
          // A plane whose colour bit is 0 gets zeros, which clears it in the normal case and
          // leaves it alone under XOR. Colour 0x0C puts the glyph in planes 2 and 3 and blanks
          // planes 0 and 1, so the background turns black.
          const std::uint8_t bits = (fg >> p & 1) ? glyph[r] : 0;
          if (xor_mode) {
            planes_[p][offset] ^= bits;
          } else {
            planes_[p][offset] = bits;
          }
        }
      }
      break;
    }
    default:
      break;
  }
}

void Vga::write_char_attr(std::uint8_t ch, std::uint8_t attribute, int count) {
  // The cells from the cursor on, row after row, up to the end of the screen.
  int row = cursor_row_, column = cursor_column_;
  // A count that runs past the last cell stops there without scrolling, and the cursor fields stay
  // put because only the local copies advance.
  for (int i = 0; i < count && row < rows(); ++i) {
    draw_cell(row, column, ch, attribute);
    if (++column == columns()) {
      column = 0;
      ++row;
    }
  }
}

void Vga::scroll_up() {
  changed(0, kMaxHeight);
  switch (mode_) {
    case 0x03:
      std::copy(text_.begin() + 80, text_.end(), text_.begin());
      std::fill(text_.end() - 80, text_.end(), kBlankCell);
      break;
    case 0x13:
      // Source and destination overlap, hence memmove. One 8-line text row leaves the top, 192
      // lines move up and the last 8 are cleared.
      std::memmove(linear_.data(), linear_.data() + 320 * 8, 320 * 192);
      std::memset(linear_.data() + 320 * 192, 0, 320 * 8);
      break;
    case 0x12:
      for (auto& plane : planes_) {
        // The same move for each plane, with 16-line rows of 80 bytes: 480 - 16 = 464 lines are
        // kept.
        std::memmove(plane.data(), plane.data() + 80 * 16, 80 * 464);
        std::memset(plane.data() + 80 * 464, 0, 80 * 16);
      }
      break;
    default:
      break;
  }
}

// Returns true only for BEL, which draws nothing and leaves the sound to the caller. LF keeps the
// column, so a new line at the left edge needs CR as well, and backspace moves the cursor without
// erasing.
bool Vga::teletype(std::uint8_t ch, std::uint8_t colour) {
  switch (ch) {
    case 0x07:
      return true;
    case '\r':
      cursor_column_ = 0;
      return false;
    case '\n':
      if (++cursor_row_ == rows()) {
        scroll_up();
        cursor_row_ = rows() - 1;
      }
      return false;
    case 0x08:
      if (cursor_column_ > 0) --cursor_column_;
      return false;
    default:
      break;
  }
  // Text mode ignores the given colour and writes light grey on black.
  draw_cell(cursor_row_, cursor_column_, ch, mode_ == 0x03 ? 0x07 : colour);
  // Wrapping happens right after the last column is filled, so a character in the bottom right
  // cell scrolls the screen at once.
  if (++cursor_column_ == columns()) {
    cursor_column_ = 0;
    if (++cursor_row_ == rows()) {
      scroll_up();
      cursor_row_ = rows() - 1;
    }
  }
  return false;
}

void Vga::write_pixel(int x, int y, std::uint8_t colour) {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;
  changed(y, y + 1);
  if (mode_ == 0x13) {
    linear_[static_cast<std::size_t>(y * 320 + x)] = colour;
  } else if (mode_ == 0x12) {
    const std::size_t offset = static_cast<std::size_t>(y * 80 + x / 8);
    // The leftmost pixel is the top bit: x = 10, y = 2 gives byte 2 * 80 + 1 = 161 and bit 0x80 >>
    // 2 = 0x20.
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
    for (int p = 0; p < 4; ++p) {
      const bool on = colour >> p & 1;
      // With bit 7 set the colour is XORed in, so planes whose colour bit is 0 must stay untouched
      // rather than be cleared.
      if (colour & 0x80) {
        if (on) planes_[p][offset] ^= bit;
      } else if (on) {
        planes_[p][offset] |= bit;
      } else {
        planes_[p][offset] &= static_cast<std::uint8_t>(~bit);
      }
    }
  }
}

std::uint8_t Vga::read_pixel(int x, int y) const {
  // Text mode reports 0 here, although pixel would return the colour of the rendered glyph.
  if (x < 0 || y < 0 || x >= width() || y >= height() || mode_ == 0x03) return 0;
  return pixel(x, y);
}

std::uint8_t Vga::memory_read(std::uint16_t offset) const {
  if (mode_ == 0x12) return planes_[read_map_][offset];
  return linear_[offset];
}

void Vga::memory_write(std::uint16_t offset, std::uint8_t value) {
  // The scanline the byte lies in (none past the screen's end; in text mode
  // this memory is not what the screen shows).
  const int row = mode_ == 0x12 ? offset / 80 : mode_ == 0x13 ? offset / 320 : kMaxHeight;
  // Capping the end at height() makes the range empty for bytes beyond the visible screen: in mode
  // 0x13 offset 64000 gives row 200 and the range 200 to 200.
  changed(row, std::min(row + 1, height()));
  if (mode_ == 0x12) {
    // The map mask applies only to these memory writes; draw_cell and write_pixel reach all planes
    // regardless of it.
    for (int p = 0; p < 4; ++p) {
      if (map_mask_ & (1 << p)) planes_[p][offset] = value;
    }
    return;
  }
  linear_[offset] = value;
}

std::uint8_t Vga::port_read(std::uint16_t port) const {
  switch (port) {
    case 0x3C4: return seq_index_;
    case 0x3C5: return seq_index_ == 2 ? map_mask_ : 0;
    case 0x3CE: return gc_index_;
    case 0x3CF: return gc_index_ == 4 ? read_map_ : 0;
    default: return 0xFF;
  }
}

void Vga::port_write(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C4: seq_index_ = value & 0x07; break;
    case 0x3C5:
      // The data port acts on the register chosen by the last index write, so the index has to be
      // written first. Data for other indices is dropped.
      if (seq_index_ == 2) map_mask_ = value & 0x0F;
      break;
    case 0x3CE: gc_index_ = value & 0x0F; break;
    case 0x3CF:
      if (gc_index_ == 4) read_map_ = value & 0x03;
      break;
    default: break;
  }
}

std::uint8_t Vga::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  switch (mode_) {
    case 0x13:
      return linear_[static_cast<std::size_t>(y * 320 + x)];
    case 0x12: {
      const std::size_t offset = static_cast<std::size_t>(y * 80 + x / 8);
      const int shift = 7 - (x & 7);
      std::uint8_t v = 0;
      for (int p = 0; p < 4; ++p) v = static_cast<std::uint8_t>(v | ((planes_[p][offset] >> shift) & 1) << p);
      return v;
    }
    default: {
      // Text is rendered on the fly from 8 by 16 cells. Attribute 0x1F gives colour 15 for glyph
      // pixels and 1 for the background; bit 7 of the attribute has no effect.
      const std::uint16_t cell = text_[static_cast<std::size_t>((y / 16) * 80 + x / 8)];
      const auto ch = static_cast<std::uint8_t>(cell & 0xFF);
      const auto attribute = static_cast<std::uint8_t>(cell >> 8);
      const bool on = kFont8x16[ch][y % 16] & (0x80 >> (x & 7));
      return static_cast<std::uint8_t>(on ? (attribute & 0x0F) : (attribute >> 4 & 0x07));
    }
  }
}

// The caller's buffer must hold width() bytes, 320 in mode 0x13 and 640 otherwise; a row off the
// screen fills that many with zeros.
void Vga::scanline(int y, std::uint8_t* out) const {
  const int w = width();
  if (y < 0 || y >= height()) {
    std::memset(out, 0, static_cast<std::size_t>(w));
    return;
  }
  switch (mode_) {
    case 0x13:
      std::memcpy(out, &linear_[static_cast<std::size_t>(y * 320)], 320);
      return;
    case 0x12:
      for (int byte = 0; byte < 80; ++byte) {
        const std::size_t offset = static_cast<std::size_t>(y * 80 + byte);
        // Fetching the four plane bytes once serves eight pixels, with plane 0 supplying the
        // lowest bit of each index.
        const unsigned p0 = planes_[0][offset], p1 = planes_[1][offset];
        const unsigned p2 = planes_[2][offset], p3 = planes_[3][offset];
        for (int bit = 0; bit < 8; ++bit) {
          const int shift = 7 - bit;
          out[byte * 8 + bit] = static_cast<std::uint8_t>((p0 >> shift & 1) | (p1 >> shift & 1) << 1 |
                                                          (p2 >> shift & 1) << 2 | (p3 >> shift & 1) << 3);
        }
      }
      return;
    default:
      for (int x = 0; x < w; ++x) out[x] = pixel(x, y);
      return;
  }
}

Rgb Vga::palette(std::uint8_t index) const {
  if (mode_ == 0x13) return kVgaPalette[index];
  return kEgaColours[index & 0x0F];
}

std::uint8_t Vga::text_char(int row, int column) const {
  if (row < 0 || row >= rows() || column < 0 || column >= columns()) return 0;
  if (mode_ == 0x03) return static_cast<std::uint8_t>(text_[static_cast<std::size_t>(row * 80 + column)] & 0xFF);
  // Graphics modes: read the character back from the cell's pixels.
  const int h = cell_height();
  const int x0 = column * 8, y0 = row * h;
  const std::uint8_t first = pixel(x0, y0);
  // -1 means no second colour seen yet; 0 cannot serve because black is a valid colour.
  int other = -1;
  for (int r = 0; r < h; ++r) {
    for (int b = 0; b < 8; ++b) {
      const std::uint8_t v = pixel(x0 + b, y0 + r);
      if (v == first) continue;
      if (other < 0) other = v;
      if (v != other) return '?';  // more than two colours: no character
    }
  }
  // One colour: a blank on black, or a full block in its colour.
  if (other < 0) return first == 0 ? ' ' : 0xDB;
  // The BIOS draws on black, so a non-black colour is tried as the glyph first.
  const int order[2] = {first == 0 ? other : first, first == 0 ? first : other};
  // The cell is turned into a bit mask once per candidate foreground. With colours 0 and 7, 7 is
  // tried first, and 0 only if no glyph matches, which catches characters drawn inverted.
  for (int fg : order) {
    std::uint8_t mask[16] = {};
    for (int r = 0; r < h; ++r) {
      for (int b = 0; b < 8; ++b) {
        if (pixel(x0 + b, y0 + r) == fg) mask[r] = static_cast<std::uint8_t>(mask[r] | 0x80 >> b);
      }
    }
    // Printable ASCII first, so that look-alike glyphs read as plain text.
    for (int pass = 0; pass < 2; ++pass) {
      for (int c = 0; c < 256; ++c) {
        const bool ascii = c >= 0x20 && c < 0x7F;
        if (ascii != (pass == 0)) continue;
        const std::uint8_t* glyph = h == 8 ? kFont8x8[c] : kFont8x16[c];
        // An exact match of all h rows is required, so a cell with a stray pixel falls through to
        // '?' unless it happens to equal another glyph.
        if (std::memcmp(glyph, mask, static_cast<std::size_t>(h)) == 0) return static_cast<std::uint8_t>(c);
      }
    }
  }
  return '?';
}

std::string Vga::text_row(int row) const {
  std::string s;
  // An invalid row yields zero characters rather than blanks, and the trimming below removes only
  // spaces.
  for (int c = 0; c < columns(); ++c) s.push_back(static_cast<char>(text_char(row, c)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace pc
