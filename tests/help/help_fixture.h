#pragma once
// What the glyph font and help screen tests share: a fresh PC and program
// state in a temporary current directory, small VEK.15 files built on the
// spot, and a reader that tells which BIOS character or font glyph each cell
// of the 640x480 screen shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "pc/machine.h"

namespace help_test {

using Glyph = std::array<std::uint8_t, 30>;

// A glyph with a recognisable pattern of its own for each seed.
Glyph pattern_glyph(std::uint8_t seed);

struct FontEntry {
  std::uint16_t code;
  std::uint32_t offset;  // file position of the glyph
};

// Bytes of a VEK.15 file: header, then the glyphs from offset 6, then the
// index. `entries` gives the index in file order; `glyph_bytes` what lies
// from offset 6 on. `count` and `index_offset` are written as given.
std::vector<std::uint8_t> font_bytes(std::int16_t count, std::uint32_t index_offset,
                                     const std::vector<Glyph>& glyphs,
                                     const std::vector<FontEntry>& entries);
// A well-formed file: glyph k for codes[k].
std::vector<std::uint8_t> font_bytes(const std::vector<std::uint16_t>& codes,
                                     const std::vector<Glyph>& glyphs);
void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes);

// The shipped font, read by a parser of its own: code -> glyph.
std::map<std::uint16_t, Glyph> shipped_font();
std::filesystem::path shipped_font_path();

// What a cell shows.
struct Cell {
  enum Kind { Bios, GlyphLeft, GlyphRight, Unknown } kind = Unknown;
  std::uint8_t ch = 0;      // Bios: the character
  std::uint16_t code = 0;   // GlyphLeft: the code
};

// Reads cells of the 80x30 screen, knowing the glyphs of a font.
class ScreenReader {
 public:
  explicit ScreenReader(const pc::Vga& vga, std::map<std::uint16_t, Glyph> glyphs = {});
  // The cells of one row (0-based), left to right.
  std::vector<Cell> row(int row) const;
  // The row as text: a BIOS character as itself, a glyph as the two bytes
  // of its code, an unknown cell as '?'. Column c of the screen is byte c.
  std::string text(int row) const;
  // True when the two cells from `column` (0-based) show the glyph.
  bool glyph_at(int column, int row, const Glyph& glyph) const;
  bool cell_is(int column, int row, std::uint8_t ch) const;

 private:
  const pc::Vga& vga_;
  std::map<std::uint16_t, Glyph> glyphs_;
};

// Pixel rows 0..14 of a glyph at (8 * byte_column, y) in colour 7 on black.
bool glyph_pixels(const pc::Vga& vga, int byte_column, int y, const Glyph& glyph);
// The 8x16 BIOS cell of `ch` in colour `fg` on black at cell (column, row).
bool bios_cell(const pc::Vga& vga, int column, int row, std::uint8_t ch, std::uint8_t fg = 7);
std::vector<std::uint8_t> all_pixels(const pc::Vga& vga);

// Every test: a fresh machine, zeroed program state, and its own empty
// current directory.
class HelpTest : public ::testing::Test {
 protected:
  explicit HelpTest(pc::MachineConfig config = {});
  ~HelpTest() override;
  void SetUp() override;
  // Puts the shipped VEK.15 into the current directory.
  void install_shipped_font();
  void graphics_mode();  // mode 0x12 straight through the BIOS
  // Runs `fn` at machine time `when` (in milliseconds from now).
  void at_ms(long ms, std::function<void()> fn);

  std::unique_ptr<pc::Machine> machine_;
  std::filesystem::path dir_;
  std::filesystem::path saved_dir_;
};

}  // namespace help_test
