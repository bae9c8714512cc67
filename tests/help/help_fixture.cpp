/*
 * Makes small font files byte by byte, parses the shipped one on its own, and compares the
 * emulated screen pixel by pixel with font bits, so that a test can tell what its cells show.
 * ScreenReader turns those comparisons into cells and text for a row. HelpTest builds the machine
 * in its constructor, enters an empty temporary directory in SetUp, and leaves and deletes it in
 * its destructor, so after SetUp a relative file name such as VEK.15 means the test's own copy.
 */
#include "help/help_fixture.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

#include "pc/vga.h"

namespace fs = std::filesystem;

namespace help_test {

Glyph pattern_glyph(std::uint8_t seed) {
  Glyph g{};
  for (int k = 0; k < 30; ++k) {
    // The cast keeps the low eight bits; as 37 is odd, two different seeds differ in every byte.
    // Seed 1 starts with 37 ^ 0xC3 = 0xE6, then 48 ^ 0x5A = 0x6A.
    g[k] = static_cast<std::uint8_t>((seed * 37 + k * 11) ^ (k % 2 ? 0x5A : 0xC3));
  }
  return g;
}

namespace {

// Low byte first. The caller must have made room up to at + 1, since nothing grows here.
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace

std::vector<std::uint8_t> font_bytes(std::int16_t count, std::uint32_t index_offset,
                                     const std::vector<Glyph>& glyphs,
                                     const std::vector<FontEntry>& entries) {
  std::vector<std::uint8_t> out(6);
  put16(out, 0, static_cast<std::uint16_t>(count));
  put32(out, 2, index_offset);
  for (const Glyph& g : glyphs) out.insert(out.end(), g.begin(), g.end());
  // Zeros fill the gap when the index lies beyond the glyphs. An offset short of their end changes
  // only the header: the entries still follow the glyphs.
  if (out.size() < index_offset) out.resize(index_offset, 0);
  for (const FontEntry& e : entries) {
    const std::size_t at = out.size();
    out.resize(at + 6);
    put16(out, at, e.code);
    put32(out, at + 2, e.offset);
  }
  return out;
}

std::vector<std::uint8_t> font_bytes(const std::vector<std::uint16_t>& codes,
                                     const std::vector<Glyph>& glyphs) {
  std::vector<FontEntry> entries;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    entries.push_back({codes[k], static_cast<std::uint32_t>(6 + 30 * k)});
  }
  return font_bytes(static_cast<std::int16_t>(codes.size()),
                    static_cast<std::uint32_t>(6 + 30 * glyphs.size()), glyphs, entries);
}

void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

fs::path shipped_font_path() { return fs::path(VEK_SOURCE_DIR) / "data" / "VEK.15"; }

std::map<std::uint16_t, Glyph> shipped_font() {
  std::ifstream f(shipped_font_path(), std::ios::binary);
  std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::map<std::uint16_t, Glyph> out;
  if (d.size() < 6) return out;
  // Signed, so that a stored 0xFFFF is -1 and the loop does not run.
  const int count = static_cast<std::int16_t>(d[0] | d[1] << 8);
  const std::size_t index = d[2] | d[3] << 8 | d[4] << 16 | static_cast<std::size_t>(d[5]) << 24;
  for (int k = 0; k < count && index + 6 * k + 6 <= d.size(); ++k) {
    const std::uint8_t* e = &d[index + 6 * k];
    const auto code = static_cast<std::uint16_t>(e[0] | e[1] << 8);
    const std::size_t at = e[2] | e[3] << 8 | e[4] << 16 | static_cast<std::size_t>(e[5]) << 24;
    // The first usable entry for a code wins; one whose 30 bytes run past the end is skipped
    // without claiming the code.
    if (at + 30 > d.size() || out.count(code)) continue;
    Glyph g;
    std::copy(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + 30), g.begin());
    out[code] = g;
  }
  return out;
}

bool glyph_pixels(const pc::Vga& vga, int byte_column, int y, const Glyph& glyph) {
  for (int r = 0; r < 15; ++r) {
    for (int c = 0; c < 16; ++c) {
      // Two bytes a row, high bit leftmost: r = 3, c = 10 reads bit 5 of byte 7.
      const bool set = (glyph[2 * r + c / 8] >> (7 - c % 8)) & 1;
      if (vga.pixel(8 * byte_column + c, y + r) != (set ? 7 : 0)) return false;
    }
  }
  return true;
}

bool bios_cell(const pc::Vga& vga, int column, int row, std::uint8_t ch, std::uint8_t fg) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool set = pc::kFont8x16[ch][y] & (0x80 >> x);
      if (vga.pixel(8 * column + x, 16 * row + y) != (set ? fg : 0)) return false;
    }
  }
  return true;
}

std::vector<std::uint8_t> all_pixels(const pc::Vga& vga) {
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(vga.width() * vga.height()));
  for (int y = 0; y < vga.height(); ++y) {
    for (int x = 0; x < vga.width(); ++x) out.push_back(vga.pixel(x, y));
  }
  return out;
}

ScreenReader::ScreenReader(const pc::Vga& vga, std::map<std::uint16_t, Glyph> glyphs)
    : vga_(vga), glyphs_(std::move(glyphs)) {}

bool ScreenReader::glyph_at(int column, int row, const Glyph& glyph) const {
  // Column 78 is the last one with room for both halves.
  if (column < 0 || column > 78) return false;
  if (!glyph_pixels(vga_, column, 16 * row, glyph)) return false;
  // glyph_pixels stops at the 15th pixel row, so the last row of the cell is checked here; colour
  // left there makes this false.
  for (int c = 0; c < 16; ++c) {
    if (vga_.pixel(8 * column + c, 16 * row + 15) != 0) return false;
  }
  return true;
}

bool ScreenReader::cell_is(int column, int row, std::uint8_t ch) const {
  return bios_cell(vga_, column, row, ch);
}

std::vector<Cell> ScreenReader::row(int row) const {
  std::vector<Cell> out;
  for (int c = 0; c < 80;) {
    Cell cell;
    // Glyphs first: a glyph whose left half is empty would otherwise read
    // as a blank followed by an unknown cell.
    for (const auto& [code, glyph] : glyphs_) {
      if (glyph_at(c, row, glyph)) {
        cell.kind = Cell::GlyphLeft;
        cell.code = code;
        break;
      }
    }
    // An empty cell matches every character without pixels. Trying the space first keeps it from
    // reading as the lowest of those codes.
    if (cell.kind == Cell::Unknown && bios_cell(vga_, c, row, ' ')) {
      cell.kind = Cell::Bios;
      cell.ch = ' ';
    }
    for (int ch = 0; ch < 256 && cell.kind == Cell::Unknown; ++ch) {
      if (bios_cell(vga_, c, row, static_cast<std::uint8_t>(ch))) {
        cell.kind = Cell::Bios;
        cell.ch = static_cast<std::uint8_t>(ch);
      }
    }
    out.push_back(cell);
    if (cell.kind == Cell::GlyphLeft) {
      Cell right;
      right.kind = Cell::GlyphRight;
      right.code = cell.code;
      out.push_back(right);
      // Two cells were added for two columns, so out[c] stays the cell of column c.
      c += 2;
    } else {
      ++c;
    }
  }
  return out;
}

std::string ScreenReader::text(int r) const {
  std::string out;
  for (const Cell& cell : row(r)) {
    switch (cell.kind) {
      case Cell::Bios: out += static_cast<char>(cell.ch); break;
      case Cell::GlyphLeft: out += static_cast<char>(cell.code >> 8); break;
      case Cell::GlyphRight: out += static_cast<char>(cell.code & 0xFF); break;
      case Cell::Unknown: out += '?'; break;
    }
  }
  return out;
}

HelpTest::HelpTest(pc::MachineConfig config) {
  config.echo_text_mode = false;
  machine_ = std::make_unique<pc::Machine>(config);
}

// Done here rather than in TearDown, which derived fixtures override without calling the base. The
// directory is left before it is removed, and the error_code forms keep exceptions out of a
// destructor.
HelpTest::~HelpTest() {
  std::error_code ec;
  fs::current_path(saved_dir_, ec);
  fs::remove_all(dir_, ec);
}

void HelpTest::SetUp() {
  reset_app_state();
  // -1 stands for no open file; 0 would be a valid handle.
  app.glyph_font.file = -1;
  saved_dir_ = fs::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "vek_help_" + std::to_string(::getpid()) + "_" + info->test_suite_name() +
                     "_" + info->name();
  for (char& ch : name) {
    // Parameterised test names contain slashes, which would make nested directories.
    if (ch == '/') ch = '_';
  }
  dir_ = fs::temp_directory_path() / name;
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::current_path(dir_);
}

void HelpTest::install_shipped_font() {
  fs::copy_file(shipped_font_path(), dir_ / "VEK.15", fs::copy_options::overwrite_existing);
}

void HelpTest::graphics_mode() { pc::bios_set_mode(0x12); }

void HelpTest::at_ms(long ms, std::function<void()> fn) {
  // The time counts from this call, so events must be set before a blocking call such as
  // show_help().
  machine_->scheduler.at(machine_->clock.now() + ms * pc::kMillisecond, std::move(fn));
}

}  // namespace help_test
