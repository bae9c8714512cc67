// The glyph font file, its index and the text renderer of the 640x480 mode.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "help/glyph_font.h"
#include "help/help_fixture.h"

using namespace help_test;

namespace {

constexpr std::uint16_t kCodeA = 0xA4A4;  // the character for "middle"
constexpr std::uint16_t kCodeB = 0xA4E5;

std::vector<std::uint16_t> index_codes() {
  std::vector<std::uint16_t> out;
  for (const GlyphEntry* e = app.glyph_font.head; e != nullptr; e = e->next) out.push_back(e->code);
  return out;
}

void fill_rect(int x, int y, int w, int h, std::uint8_t colour) {
  for (int yy = y; yy < y + h; ++yy) {
    for (int xx = x; xx < x + w; ++xx) {
      pc::bios_write_pixel(static_cast<std::uint16_t>(xx), static_cast<std::uint16_t>(yy), colour);
    }
  }
}

class FontTest : public HelpTest {};

TEST_F(FontTest, IndexFollowsTheFileAndCloseReleasesIt) {
  const unsigned long heap_before = machine_->heap.in_use;
  write_file("VEK.15", font_bytes({kCodeB, kCodeA, 0x9DBE}, {pattern_glyph(1), pattern_glyph(2),
                                                            pattern_glyph(3)}));
  font_open("VEK.15");
  EXPECT_EQ(index_codes(), (std::vector<std::uint16_t>{kCodeB, kCodeA, 0x9DBE}));
  EXPECT_EQ(app.glyph_font.tail->code, 0x9DBE);
  EXPECT_GE(app.glyph_font.file, 0);
  EXPECT_EQ(font_find(kCodeA), 36u);
  EXPECT_EQ(font_find(0x9DBE), 66u);
  EXPECT_EQ(font_find(0xA140), 0u);
  EXPECT_GT(machine_->heap.in_use, heap_before);

  font_close();
  EXPECT_EQ(app.glyph_font.head, nullptr);
  EXPECT_EQ(app.glyph_font.tail, nullptr);
  EXPECT_EQ(machine_->heap.in_use, heap_before);
  EXPECT_EQ(font_find(kCodeA), 0u);
}

TEST_F(FontTest, CodeStoredTwiceUsesTheFirstEntry) {
  // Two entries for kCodeA: the first points at glyph 2, the second at glyph 1.
  const auto bytes = font_bytes(2, 66, {pattern_glyph(1), pattern_glyph(2)},
                                {{kCodeA, 36}, {kCodeA, 6}});
  write_file("VEK.15", bytes);
  font_open("VEK.15");
  EXPECT_EQ(font_find(kCodeA), 36u);
  graphics_mode();
  draw_text(0, 0, 7, "\xa4\xa4");
  EXPECT_TRUE(glyph_pixels(machine_->vga, 0, 0, pattern_glyph(2)));
  font_close();
}

TEST_F(FontTest, CountOfZeroOrLessGivesAnEmptyIndex) {
  for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SCOPED_TRACE(count);
    write_file("VEK.15", font_bytes(count, 36, {pattern_glyph(1)}, {{kCodeA, 6}}));
    font_open("VEK.15");
    EXPECT_EQ(app.glyph_font.head, nullptr);
    EXPECT_EQ(machine_->heap.in_use, 0u);
    EXPECT_EQ(font_find(kCodeA), 0u);
    font_close();
  }
}

TEST_F(FontTest, IndexShorterThanItsCountKeepsTheWholeEntries) {
  // The count promises 5 entries; the file holds 2 and half of a third.
  auto bytes = font_bytes(5, 66, {pattern_glyph(1), pattern_glyph(2)},
                          {{kCodeA, 6}, {kCodeB, 36}, {0xA440, 6}});
  bytes.resize(bytes.size() - 3);
  write_file("VEK.15", bytes);
  font_open("VEK.15");
  EXPECT_EQ(index_codes(), (std::vector<std::uint16_t>{kCodeA, kCodeB}));
  font_close();
  EXPECT_EQ(machine_->heap.in_use, 0u);
}

TEST_F(FontTest, FileTooShortForItsHeaderOrIndexOffsetPastTheEnd) {
  write_file("VEK.15", {0x03, 0x00, 0x06});
  font_open("VEK.15");
  EXPECT_EQ(app.glyph_font.head, nullptr);
  font_close();

  // Count 3, index at 0x7FFFFFF0, far past the end of the file.
  write_file("VEK.15", {0x03, 0x00, 0xF0, 0xFF, 0xFF, 0x7F, 0xA4, 0xA4, 0x06, 0, 0, 0});
  font_open("VEK.15");
  EXPECT_EQ(app.glyph_font.head, nullptr);
  font_close();
}

TEST_F(FontTest, MissingOrReadOnlyFileLeavesTheIndexEmpty) {
  machine_->keyboard.push(0x1C0D);  // for the key wait after the message
  font_open("VEK.15");
  EXPECT_EQ(app.glyph_font.head, nullptr);
  EXPECT_EQ(app.glyph_font.file, -1);
  font_close();

  write_file("VEK.15", font_bytes({kCodeA}, {pattern_glyph(1)}));
  ::chmod("VEK.15", 0444);
  machine_->keyboard.push(0x1C0D);
  font_open("VEK.15");
  EXPECT_EQ(app.glyph_font.head, nullptr);
  font_close();

  // Without an index every byte is a BIOS character.
  graphics_mode();
  draw_text(0, 0, 7, "\xa4\xa4");
  EXPECT_TRUE(bios_cell(machine_->vga, 0, 0, 0xA4));
  EXPECT_TRUE(bios_cell(machine_->vga, 1, 0, 0xA4));
}

class FarHeapLowTest : public HelpTest {
 protected:
  FarHeapLowTest() : HelpTest(small_heap()) {}
  static pc::MachineConfig small_heap() {
    pc::MachineConfig c;
    c.heap_bytes = 3 * sizeof(GlyphEntry);
    return c;
  }
};

TEST_F(FarHeapLowTest, HeapRunningOutKeepsWhatWasRead) {
  std::vector<std::uint16_t> codes;
  std::vector<Glyph> glyphs;
  for (std::uint16_t k = 0; k < 8; ++k) {
    codes.push_back(static_cast<std::uint16_t>(0xA440 + k));
    glyphs.push_back(pattern_glyph(static_cast<std::uint8_t>(k)));
  }
  write_file("VEK.15", font_bytes(codes, glyphs));
  font_open("VEK.15");
  const auto got = index_codes();
  ASSERT_EQ(got.size(), 3u);  // the budget holds three nodes
  EXPECT_TRUE(std::equal(got.begin(), got.end(), codes.begin()));
  font_close();
  EXPECT_EQ(machine_->heap.in_use, 0u);
}

class RendererTest : public HelpTest {
 protected:
  void SetUp() override {
    HelpTest::SetUp();
    write_file("VEK.15", font_bytes({kCodeA, kCodeB}, {pattern_glyph(1), pattern_glyph(2)}));
    font_open("VEK.15");
    graphics_mode();
  }
  void TearDown() override { font_close(); }
};

TEST_F(RendererTest, LetterAtTheFirstCellPaintsExactlyThatCell) {
  // Colour 15 around and under the cell shows what is painted and what not.
  fill_rect(0, 0, 24, 48, 15);
  text_at(1, 1, "A");
  EXPECT_TRUE(bios_cell(machine_->vga, 0, 0, 'A'));
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 24; ++x) {
      if (x < 8 && y < 16) continue;
      ASSERT_EQ(machine_->vga.pixel(x, y), 15) << x << "," << y;
    }
  }
}

struct TabCase {
  const char* text;
  int column;  // 1-based column of the letter
};

class TabTest : public RendererTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabTest, TabMovesEightColumnsFromItsOwn) {
  const TabCase& c = GetParam();
  text_at(1, 3, c.text);
  ScreenReader screen(machine_->vga);
  const std::string row = screen.text(2);
  EXPECT_EQ(row.find_first_not_of(' '), static_cast<std::size_t>(c.column - 1)) << row;
  EXPECT_EQ(row[static_cast<std::size_t>(c.column - 1)], 'X');
}

INSTANTIATE_TEST_SUITE_P(Tabs, TabTest,
                         ::testing::Values(TabCase{"\tX", 9}, TabCase{"\t\tX", 17},
                                           TabCase{" \tX", 10}, TabCase{"\t\t\t\t\t\t      X", 55}));

TEST_F(RendererTest, KnownCodeIsOneGlyphTwoColumnsWide) {
  fill_rect(0, 16 * 4 + 15, 64, 1, 12);  // the line's 16th pixel row stays as it is
  text_at(1, 5, "X\xa4\xa4Y\xa4\xe5");
  ScreenReader screen(machine_->vga, {{kCodeA, pattern_glyph(1)}, {kCodeB, pattern_glyph(2)}});
  EXPECT_TRUE(screen.cell_is(0, 4, 'X'));
  EXPECT_TRUE(glyph_pixels(machine_->vga, 1, 64, pattern_glyph(1)));
  EXPECT_TRUE(glyph_pixels(machine_->vga, 4, 64, pattern_glyph(2)));
  for (int x = 8; x < 24; ++x) EXPECT_EQ(machine_->vga.pixel(x, 64 + 15), 12);
  // 'Y' sits right after the glyph; its BIOS cell is opaque down to row 15.
  EXPECT_TRUE(screen.cell_is(3, 4, 'Y'));
}

TEST_F(RendererTest, UnknownCodesAndALoneLeadByteAreBiosCharacters) {
  text_at(1, 1, "\xa5\xa5Z\xa4");
  ScreenReader screen(machine_->vga);
  EXPECT_EQ(screen.text(0).substr(0, 5), std::string("\xa5\xa5Z\xa4 "));

  // The index lacks 0xA4A5: its two bytes are two characters, and the
  // second one is not taken as the lead byte of 0xA5A4.
  text_at(1, 2, "\xa4\xa5\xa4\xa4");
  ScreenReader with_font(machine_->vga, {{kCodeA, pattern_glyph(1)}});
  EXPECT_TRUE(with_font.cell_is(0, 1, 0xA4));
  EXPECT_TRUE(with_font.cell_is(1, 1, 0xA5));
  EXPECT_TRUE(glyph_pixels(machine_->vga, 2, 16, pattern_glyph(1)));
}

TEST_F(RendererTest, ShortGlyphReadKeepsTheRestOfTheBuffer) {
  font_close();
  // The index (2 entries at 36) ends at 48, where kCodeB's glyph begins;
  // only 10 of its 30 bytes are in the file.
  const Glyph tail = pattern_glyph(9);
  auto bytes = font_bytes(2, 36, {pattern_glyph(1)}, {{kCodeA, 6}, {kCodeB, 48}});
  ASSERT_EQ(bytes.size(), 48u);
  bytes.insert(bytes.end(), tail.begin(), tail.begin() + 10);
  write_file("VEK.15", bytes);
  font_open("VEK.15");
  ASSERT_EQ(index_codes().size(), 2u);

  // First glyph of the string: the rest of the buffer is all ones.
  draw_text(0, 0, 7, "\xa4\xe5");
  Glyph expect_first;
  expect_first.fill(0xFF);
  std::copy(tail.begin(), tail.begin() + 10, expect_first.begin());
  EXPECT_TRUE(glyph_pixels(machine_->vga, 0, 0, expect_first));

  // After a whole glyph: the rest is that glyph's bytes.
  draw_text(0, 16, 7, "\xa4\xa4\xa4\xe5");
  Glyph expect_second = pattern_glyph(1);
  std::copy(tail.begin(), tail.begin() + 10, expect_second.begin());
  EXPECT_TRUE(glyph_pixels(machine_->vga, 2, 16, expect_second));
}

TEST_F(RendererTest, NothingIsDrawnOffTheScreen) {
  const auto before = all_pixels(machine_->vga);
  text_at(1, 31, "off the bottom \xa4\xa4");
  text_at(81, 1, "off the right");
  draw_text(-16, 0, 7, "\xa4\xa4");   // a glyph left of the screen
  draw_text(632, 0, 7, "\xa4\xa4");   // a glyph that would cross the right edge
  draw_glyph(79, 0, 7, pattern_glyph(1).data());
  draw_glyph(0, 470, 7, pattern_glyph(1).data());
  bios_putc(80, 0, 7, 'X');
  bios_putc(0, 30, 7, 'X');
  bios_putc(-1, 0, 7, 'X');
  EXPECT_EQ(all_pixels(machine_->vga), before);

  // A long line ends at the right edge instead of wrapping.
  text_at(1, 1, std::string(100, 'W').c_str());
  ScreenReader screen(machine_->vga);
  EXPECT_EQ(screen.text(0), std::string(80, 'W'));
  EXPECT_EQ(screen.text(1), std::string(80, ' '));
}

TEST_F(RendererTest, PlanarPathGivesTheSamePixelsAsTheBiosPath) {
  const Glyph glyph = pattern_glyph(5);
  auto draw_with = [&](std::uint16_t planar) {
    pc::bios_set_mode(0x12);
    fill_rect(0, 0, 48, 48, 15);
    fill_rect(8, 16, 16, 16, 9);
    app.glyph_planar = planar;
    draw_glyph(1, 16, 7, glyph.data());
    draw_text(16, 32, 7, "a\xa4\xa4");
    return all_pixels(machine_->vga);
  };
  const auto bios = draw_with(0);
  const auto planar = draw_with(1);
  EXPECT_EQ(machine_->vga.map_mask(), 0x0F);
  EXPECT_TRUE(glyph_pixels(machine_->vga, 1, 16, glyph));
  EXPECT_TRUE(bios == planar);
}

TEST_F(RendererTest, ClearCellsFillsItsRectangleOnly) {
  clear_cells(0, 0, 80, 30, '.');
  clear_cells(2, 3, 4, 2, ' ');
  ScreenReader screen(machine_->vga);
  EXPECT_EQ(screen.text(2), std::string(80, '.'));
  EXPECT_EQ(screen.text(3), ".." + std::string(4, ' ') + std::string(74, '.'));
  EXPECT_EQ(screen.text(4), ".." + std::string(4, ' ') + std::string(74, '.'));
  EXPECT_EQ(screen.text(5), std::string(80, '.'));
  EXPECT_EQ(screen.text(29), std::string(80, '.'));
}

}  // namespace
