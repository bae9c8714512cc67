// VGA: mode switches, character cells, teletype, planar memory, palettes,
// text mode and PNG snapshots.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc_test_support.h"

namespace {

using pc::Machine;

// Geometry a graphics mode is expected to have. Cells are 8 pixels wide, so columns is width / 8
// and rows is height / cell_h: 320 / 8 = 40 and 480 / 16 = 30.
struct ModeInfo {
  std::uint8_t mode;
  int width, height, columns, rows, cell_h;
};
// The order matters to two tests: one takes entry 0 for its 40-column screen, and one expects mode
// 0x12 to be still set after looping over the list.
constexpr ModeInfo kGraphicsModes[] = {{0x13, 320, 200, 40, 25, 8}, {0x12, 640, 480, 80, 30, 16}};

// Expected shapes come straight from the font tables, so a cell check does not depend on the text
// read-back it may be compared with. A cell_h other than 8 selects the 16-line font.
const std::uint8_t* glyph(const ModeInfo& mi, std::uint8_t ch) {
  return mi.cell_h == 8 ? pc::kFont8x8[ch] : pc::kFont8x16[ch];
}

// Fills the whole screen with `colour` by writing pixels.
void fill_screen(const ModeInfo& mi, std::uint8_t colour) {
  // The writes go to the current machine in its current mode, so the mode described by `mi` must
  // be set before this is called.
  for (int y = 0; y < mi.height; ++y)
    for (int x = 0; x < mi.width; ++x)
      pc::bios_write_pixel(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), colour);
}

// Checks that the cell shows `ch` in fg on black.
void expect_cell(const Machine& m, const ModeInfo& mi, int row, int column, std::uint8_t ch, std::uint8_t fg) {
  // The ASSERT inside leaves only this helper, at the first wrong pixel; the calling test goes on
  // with its next step.
  const std::uint8_t* g = glyph(mi, ch);
  for (int r = 0; r < mi.cell_h; ++r) {
    for (int b = 0; b < 8; ++b) {
      // Bit 7 is the leftmost pixel. For column 5, b = 2 tests 0x20 and looks at x = 42.
      const bool on = g[r] & (0x80 >> b);
      ASSERT_EQ(m.vga.pixel(column * 8 + b, row * mi.cell_h + r), on ? fg : 0)
          << "mode " << int(mi.mode) << " cell " << row << "," << column << " pixel " << b << "," << r;
    }
  }
}

TEST(Video, ModeSwitchClearsAndSetsGeometry) {
  Machine m;
  EXPECT_EQ(m.vga.mode(), 0x03);
  for (const ModeInfo& mi : kGraphicsModes) {
    pc::bios_set_mode(mi.mode);
    // Dirties the screen and moves the cursor, so that setting the same mode a second time has
    // something to clear and something to reset.
    fill_screen(mi, 9);
    pc::bios_set_cursor(3, 4);
    pc::bios_set_mode(mi.mode);
    EXPECT_EQ(m.vga.width(), mi.width);
    EXPECT_EQ(m.vga.height(), mi.height);
    EXPECT_EQ(m.vga.columns(), mi.columns);
    EXPECT_EQ(m.vga.rows(), mi.rows);
    EXPECT_EQ(m.vga.cell_height(), mi.cell_h);
    // Starts at 9, a value the cursor should not have, so outputs left unwritten would fail the
    // checks for 0.
    std::uint8_t row = 9, column = 9;
    pc::bios_get_cursor(row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
    for (int y = 0; y < mi.height; ++y)
      for (int x = 0; x < mi.width; ++x) ASSERT_EQ(m.vga.pixel(x, y), 0) << x << "," << y;
  }
  pc::bios_set_mode(0x42);  // not offered: nothing changes
  // 0x12 is the last mode the loop set, so this shows the refused number left it in place.
  EXPECT_EQ(m.vga.mode(), 0x12);
}

TEST(Video, ACharacterPaintsExactlyItsCell) {
  for (const ModeInfo& mi : kGraphicsModes) {
    Machine m;
    pc::bios_set_mode(mi.mode);
    // Both extreme corners and one inner cell, where an error in the row or column arithmetic
    // would reach past the screen or into a neighbour.
    const int cells[][2] = {{0, 0}, {5, 7}, {mi.rows - 1, mi.columns - 1}};
    for (const auto& cell : cells) {
      // Background 3 differs from both the character's colour 14 and the black around its strokes,
      // so a stray pixel of either kind shows up outside the cell.
      fill_screen(mi, 3);
      pc::bios_set_cursor(static_cast<std::uint8_t>(cell[0]), static_cast<std::uint8_t>(cell[1]));
      pc::bios_write_char_attr(0xFB, 14, 1);
      expect_cell(m, mi, cell[0], cell[1], 0xFB, 14);
      for (int y = 0; y < mi.height; ++y) {
        for (int x = 0; x < mi.width; ++x) {
          // Skips the painted cell. For cell 5,7 in mode 0x13 that is x 56..63 and y 40..47.
          if (x / 8 == cell[1] && y / mi.cell_h == cell[0]) continue;
          ASSERT_EQ(m.vga.pixel(x, y), 3) << "outside the cell at " << x << "," << y;
        }
      }
      std::uint8_t row = 0, column = 0;
      pc::bios_get_cursor(row, column);
      EXPECT_EQ(row, cell[0]) << "write character does not move the cursor";
      EXPECT_EQ(column, cell[1]);
    }
  }
}

TEST(Video, WriteCharacterRepeatsAcrossCells) {
  Machine m;
  // Mode 0x13 has 40 columns, so a run of four starting at column 38 has to cross into the next
  // row.
  const ModeInfo& mi = kGraphicsModes[0];
  pc::bios_set_mode(mi.mode);
  pc::bios_set_cursor(2, 38);
  pc::bios_write_char_attr('Z', 5, 4);  // two at the end of row 2, two at the start of row 3
  expect_cell(m, mi, 2, 38, 'Z', 5);
  expect_cell(m, mi, 2, 39, 'Z', 5);
  expect_cell(m, mi, 3, 0, 'Z', 5);
  expect_cell(m, mi, 3, 1, 'Z', 5);
  // The cell after the fourth copy must still be blank, which catches a count that runs one too
  // far.
  expect_cell(m, mi, 3, 2, ' ', 5);
  // Only one cell is left from here, so 99 of the 100 requested copies have nowhere to go.
  pc::bios_set_cursor(24, 39);
  pc::bios_write_char_attr('Q', 5, 100);  // stops at the end of the screen
  expect_cell(m, mi, 24, 39, 'Q', 5);
}

// The steps build on each other: 'a', 'X' and 'b' stay where they were drawn and serve later as
// markers that show how far the scroll moved each row.
TEST(Video, TeletypeWrapsScrollsAndRingsTheBell) {
  for (const ModeInfo& mi : kGraphicsModes) {
    Machine m;
    pc::bios_set_mode(mi.mode);
    const auto last_row = static_cast<std::uint8_t>(mi.rows - 1);
    const auto last_column = static_cast<std::uint8_t>(mi.columns - 1);
    std::uint8_t row = 0, column = 0;

    // A printed character replaces its whole cell.
    pc::bios_set_cursor(1, 1);
    // 0xDB is the solid block of the PC character set. Any pixel of it that teletype failed to
    // overwrite would spoil the check of 'a'.
    pc::bios_write_char_attr(0xDB, 12, 1);
    pc::bios_set_cursor(1, 1);
    pc::bios_teletype('a', 7);
    expect_cell(m, mi, 1, 1, 'a', 7);

    // Wrap at the last column.
    pc::bios_set_cursor(4, last_column);
    pc::bios_teletype('X', 7);
    expect_cell(m, mi, 4, last_column, 'X', 7);
    pc::bios_get_cursor(row, column);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(column, 0);

    // The bell draws nothing and does not move the cursor.
    const int bells = m.bell_count;
    pc::bios_teletype(0x07, 7);
    EXPECT_EQ(m.bell_count, bells + 1);
    pc::bios_get_cursor(row, column);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(column, 0);
    // The wrap left the cursor at 5,0, so a bell drawn as a character would appear in this cell.
    expect_cell(m, mi, 5, 0, ' ', 7);

    // CR and LF move the cursor.
    pc::bios_teletype('b', 7);
    // 'b' moved the cursor to column 1, so the return to column 0 is a real move; the row must
    // stay 5.
    pc::bios_teletype('\r', 7);
    pc::bios_get_cursor(row, column);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(row, 5);
    pc::bios_teletype('\n', 7);
    pc::bios_get_cursor(row, column);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(column, 0);

    // Scroll at the last row: by wrapping and by LF.
    pc::bios_set_cursor(last_row, 3);
    // 'S' is put on the bottom row before the wrap, to give the scroll something to lift from
    // there.
    pc::bios_teletype('S', 7);
    pc::bios_set_cursor(last_row, last_column);
    pc::bios_teletype('W', 7);  // wraps off the last row: scrolls
    pc::bios_get_cursor(row, column);
    EXPECT_EQ(row, last_row);
    EXPECT_EQ(column, 0);
    expect_cell(m, mi, last_row - 1, 3, 'S', 7);
    expect_cell(m, mi, last_row - 1, last_column, 'W', 7);
    // The markers after one scroll: 'a' went from row 1 to 0, 'X' from 4 to 3 and 'b' from 5 to 4.
    expect_cell(m, mi, 0, 1, 'a', 7);  // every row moved up by one
    expect_cell(m, mi, 3, last_column, 'X', 7);
    expect_cell(m, mi, 4, 0, 'b', 7);
    // The cursor is already on the last row, so this line feed scrolls a second time and 'S' ends
    // two rows above the bottom.
    pc::bios_teletype('\n', 7);
    expect_cell(m, mi, last_row - 2, 3, 'S', 7);
    for (int x = 0; x < mi.width; ++x)
      for (int y = last_row * mi.cell_h; y < mi.height; ++y) ASSERT_EQ(m.vga.pixel(x, y), 0);
  }
}

TEST(Video, ConsoleOutputInGraphicsModesIsLightGreyAndReadsBack) {
  for (const ModeInfo& mi : kGraphicsModes) {
    Machine m;
    pc::bios_set_mode(mi.mode);
    // gotoxy counts from 1 and takes the column first: (2, 24) is row 23, column 1 in the
    // zero-based terms of the checks. The text's own leading space fills column 1, which puts 'F'
    // in column 2.
    pc::gotoxy(2, 24);
    pc::console_printf("%s%c", " Fail, Please try again later.", 0x10);
    expect_cell(m, mi, 23, 2, 'F', 7);
    // The row is read from column 0, so the untouched cell there adds one more space in front.
    // Blanks after the last character are not returned.
    EXPECT_EQ(m.vga.text_row(23), std::string(" ") + " Fail, Please try again later.\x10");
    pc::gotoxy(1, 1);
    // Unlike the teletype line feed, which only moves down a row, this one must also go back to
    // column 0, or "cd" would begin in column 2.
    pc::console_write("ab\ncd\a");  // LF starts a new line; BEL rings
    EXPECT_EQ(m.vga.text_row(0), "ab");
    EXPECT_EQ(m.vga.text_row(1), "cd");
    EXPECT_EQ(m.bell_count, 1);
    EXPECT_EQ(m.vga.text_char(1, 2), ' ');
  }
}

TEST(Video, TextCellsReadBackAsTheCharacterDrawn) {
  for (const ModeInfo& mi : kGraphicsModes) {
    Machine m;
    pc::bios_set_mode(mi.mode);
    // Code 0 is left out as an input but stays a candidate in the inner loop, since other codes
    // may share its glyph.
    for (int ch = 1; ch < 256; ++ch) {
      const auto code = static_cast<std::uint8_t>(ch);
      // Codes whose glyph is the same as another's read as the preferred one.
      int same_as = ch;
      for (int other = 0; other < 256; ++other) {
        if (other != ch && std::memcmp(glyph(mi, code), glyph(mi, static_cast<std::uint8_t>(other)),
                                       static_cast<std::size_t>(mi.cell_h)) == 0) {
          const bool other_ascii = other >= 0x20 && other < 0x7F;
          const bool ch_ascii = ch >= 0x20 && ch < 0x7F;
          // Printable ASCII wins over other codes, and between two codes of the same group the
          // lower one is preferred. Comparing the bools with > is true only when `other` alone is
          // ASCII.
          if (other_ascii > ch_ascii || (other_ascii == ch_ascii && other < same_as)) same_as = other;
        }
      }
      pc::bios_set_cursor(3, 5);
      pc::bios_write_char_attr(code, 9, 1);
      // A glyph whose preferred code is 0 is expected to read back as a space.
      EXPECT_EQ(m.vga.text_char(3, 5), same_as == 0 ? ' ' : same_as) << "mode " << int(mi.mode) << " code " << ch;
    }
    pc::bios_write_pixel(5 * 8 + 1, static_cast<std::uint16_t>(3 * mi.cell_h + 1), 4);  // a third colour: no character
    EXPECT_EQ(m.vga.text_char(3, 5), '?');
    // Rows count from 0, so mi.rows is the first one past the bottom. The 0 tells it apart from a
    // blank cell, which reads as a space.
    EXPECT_EQ(m.vga.text_char(mi.rows, 0), 0) << "off the screen";
  }
}

TEST(Video, MapMaskPlanarWritesMatchWritePixel) {
  Machine m;
  pc::bios_set_mode(0x12);
  // Left half of row y, bytes 0..39: colour c = byte index & 15 through the
  // map mask; right half: the same pixels by write pixel.
  for (int y = 0; y < 8; ++y) {
    for (int byte = 0; byte < 40; ++byte) {
      const auto offset = static_cast<std::uint16_t>(y * 80 + byte);
      const auto colour = static_cast<std::uint8_t>((byte + y) & 15);
      const auto pattern = static_cast<std::uint8_t>(0xA5 ^ (byte * 7));
      // Selects the map mask register of the sequencer; the writes to 0x3C5 that follow then set
      // which planes a memory write reaches.
      pc::outportb(0x3C4, 2);
      pc::outportb(0x3C5, 0x0F);
      // Clears the byte in all four planes first, because the next write leaves the planes missing
      // from `colour` as they were.
      pc::video_write(offset, 0);
      pc::outportb(0x3C5, colour);
      // Planes named in `colour` receive the pattern, so each set bit becomes a pixel of that
      // colour. Byte 3 of row 0 has colour 3 and pattern 0xA5 ^ 21 = 0xB0, which lands in planes 0
      // and 1.
      pc::video_write(offset, pattern);
      for (int b = 0; b < 8; ++b) {
        if (pattern & (0x80 >> b))
          pc::bios_write_pixel(static_cast<std::uint16_t>(320 + byte * 8 + b), static_cast<std::uint16_t>(y), colour);
      }
    }
  }
  // The mask still holds the last colour written, from byte 39 of row 7: 46 & 15 = 14.
  EXPECT_EQ(m.vga.map_mask(), 15 & ((39 + 7) & 15));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(m.vga.pixel(x, y), m.vga.pixel(320 + x, y)) << x << "," << y;
  // Reading back plane by plane through the read map.
  for (int plane = 0; plane < 4; ++plane) {
    // Register 4 of the graphics controller picks the single plane a read returns; the map mask
    // affects writes only.
    pc::outportb(0x3CE, 4);
    pc::outportb(0x3CF, static_cast<std::uint8_t>(plane));
    const auto pattern = static_cast<std::uint8_t>(0xA5 ^ (3 * 7));
    // Offset 3 was drawn in colour 3, so planes 0 and 1 return the pattern and planes 2 and 3
    // return 0. The shift binds tighter than the &.
    const bool on = (3 & 15) >> plane & 1;
    EXPECT_EQ(pc::video_read(3), on ? pattern : 0) << plane;
  }
  pc::outportb(0x3C4, 2);
  EXPECT_EQ(pc::inportb(0x3C5), m.vga.map_mask());
}

TEST(Video, Mode13MemoryIsLinear) {
  Machine m;
  pc::bios_set_mode(0x13);
  pc::video_write(7 * 320 + 11, 42);
  // The same memory through its segment address. 199 * 320 + 319 = 63999 is the last byte of the
  // screen.
  pc::pokeb(0xA000, 199 * 320 + 319, 99);
  EXPECT_EQ(m.vga.pixel(11, 7), 42);
  EXPECT_EQ(pc::bios_read_pixel(319, 199), 99);
  EXPECT_EQ(pc::peekb(0xA000, 7 * 320 + 11), 42);
  std::vector<std::uint8_t> copy(64000);
  pc::video_copy_out(copy.data(), copy.size());
  EXPECT_EQ(copy[7 * 320 + 11], 42);
  // Setting the mode again clears memory, so the 99 found afterwards can only have come from the
  // copy.
  pc::bios_set_mode(0x13);
  pc::video_copy_in(copy.data(), copy.size());
  EXPECT_EQ(m.vga.pixel(319, 199), 99);
  pc::bios_write_pixel(400, 10, 5);  // off the screen: ignored
  EXPECT_EQ(pc::bios_read_pixel(400, 10), 0);
}

TEST(Video, DefaultPalettes) {
  Machine m;
  struct Case {
    std::uint8_t index;
    pc::Rgb rgb;
  };
  // The levels match six-bit DAC values scaled by v * 255 / 63 and rounded down: 16 gives 64, 24
  // gives 97 and 31 gives 125.
  const Case mode13[] = {
      {0, {0, 0, 0}},        {1, {0, 0, 0xAA}},      {6, {0xAA, 0x55, 0}},   {10, {0x55, 0xFF, 0x55}},
      {15, {255, 255, 255}}, {16, {0, 0, 0}},        {23, {97, 97, 97}},     {31, {255, 255, 255}},
      {32, {0, 0, 255}},     {36, {255, 0, 255}},    {40, {255, 0, 0}},      {48, {0, 255, 0}},
      {55, {0, 64, 255}},    {56, {125, 125, 255}},  {104, {0, 0, 113}},     {176, {0, 0, 64}},
      {247, {44, 48, 64}},   {248, {0, 0, 0}},       {255, {0, 0, 0}},
  };
  pc::bios_set_mode(0x13);
  for (const Case& c : mode13) {
    const pc::Rgb got = m.vga.palette(c.index);
    EXPECT_EQ(got.r, c.rgb.r) << int(c.index);
    EXPECT_EQ(got.g, c.rgb.g) << int(c.index);
    EXPECT_EQ(got.b, c.rgb.b) << int(c.index);
  }
  pc::bios_set_mode(0x12);
  EXPECT_EQ(m.vga.palette(10).g, 0xFF);
  EXPECT_EQ(m.vga.palette(8).r, 0x55);
  // Colour 6 is brown: its green is 0x55, half of the 0xAA that would make it dark yellow.
  EXPECT_EQ(m.vga.palette(6).g, 0x55);
}

TEST(Video, TextModeGoesToTheScreenAndTheTerminal) {
  Machine m;
  ::testing::internal::CaptureStdout();
  // The leading newline leaves row 0 empty, which is why the message is looked for in row 1.
  pc::console_printf("\nMouse driver not found!\n");
  pc::console_write("caf\x82 \x10");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The terminal gets UTF-8, so 0x82 becomes the two bytes of e acute and 0x10 the three of a
  // right-pointing triangle. The screen keeps the single-byte codes, so the cursor advances by six
  // cells.
  EXPECT_EQ(out, "\nMouse driver not found!\ncaf\xC3\xA9 \xE2\x96\xBA");
  EXPECT_EQ(m.vga.text_row(1), "Mouse driver not found!");
  EXPECT_EQ(m.vga.text_row(2), "caf\x82 \x10");
  EXPECT_EQ(m.vga.cursor_row(), 2);
  EXPECT_EQ(m.vga.cursor_column(), 6);
  // Text mode shows the characters in the 8x16 font, light grey on black.
  const int x0 = 0, y0 = 1 * 16;
  for (int r = 0; r < 16; ++r)
    for (int b = 0; b < 8; ++b)
      EXPECT_EQ(m.vga.pixel(x0 + b, y0 + r), (pc::kFont8x16['M'][r] & (0x80 >> b)) ? 7 : 0);
  // Scrolling the 80x25 text screen.
  for (int i = 0; i < 30; ++i) pc::console_printf("line %d\n", i);
  EXPECT_EQ(m.vga.text_row(23), "line 29");
  EXPECT_EQ(m.vga.text_row(24), "");

  pc::MachineConfig quiet;
  quiet.echo_text_mode = false;
  // The newer machine becomes the current one although `m` still exists, so the console call below
  // writes to `q`.
  Machine q(quiet);
  ::testing::internal::CaptureStdout();
  pc::console_write("hidden");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(q.vga.text_row(0), "hidden");
}

// A width and height of 0 mean that the file could not be read.
struct PngImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

PngImage read_png(const std::string& path) {
  PngImage out;
  png_image image;
  // libpng's simplified reader needs a zeroed structure with its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // The format must be chosen before the buffer is sized, because PNG_IMAGE_SIZE depends on it:
  // RGB takes 3 bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which the offset arithmetic of the snapshot test
  // relies on. On failure a fresh image is returned, so a partly filled buffer is never passed on.
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return PngImage{};
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return out;
}

TEST(Video, PngSnapshotAtTheScreensResolution) {
  pc_test::ScratchDir dir;
  Machine m;
  struct Case {
    std::uint8_t mode;
    int width, height;
    std::uint8_t colour;
  };
  const Case cases[] = {{0x13, 320, 200, 40}, {0x12, 640, 480, 12}};
  for (const Case& c : cases) {
    pc::bios_set_mode(c.mode);
    pc::bios_write_pixel(5, 7, c.colour);
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    // Function 0 resets the mouse driver; function 1 then shows the pointer.
    pc::int33(ax, bx, cx, dx);
    ax = 1;
    pc::int33(ax, bx, cx, dx);  // the pointer is visible: it is not in the image
    ASSERT_TRUE(pc::write_png(m.vga, "snap.png"));
    const PngImage img = read_png("snap.png");
    ASSERT_EQ(img.width, c.width);
    ASSERT_EQ(img.height, c.height);
    const pc::Rgb want = m.vga.palette(c.colour);
    // Byte offset of pixel (5, 7). At width 320 it is (2240 + 5) * 3 = 6735.
    const std::size_t at = (7u * static_cast<std::size_t>(c.width) + 5u) * 3u;
    EXPECT_EQ(img.rgb[at], want.r);
    EXPECT_EQ(img.rgb[at + 1], want.g);
    EXPECT_EQ(img.rgb[at + 2], want.b);
    std::size_t lit = 0;
    for (std::uint8_t v : img.rgb) lit += v != 0;
    // The one pixel set is the only non-black one, so the non-zero bytes in the image must be just
    // its non-zero components. A pointer drawn into the image would raise the count.
    EXPECT_EQ(lit, static_cast<std::size_t>((want.r != 0) + (want.g != 0) + (want.b != 0)));
  }
  pc::bios_set_mode(0x03);
  pc::console_write("A");
  ASSERT_TRUE(pc::write_png(m.vga, "text.png"));
  const PngImage text = read_png("text.png");
  // Text mode is saved as pixels: 80 columns of 8 by 25 rows of 16.
  EXPECT_EQ(text.width, 640);
  EXPECT_EQ(text.height, 400);
  EXPECT_FALSE(pc::write_png(m.vga, "no/such/dir/x.png"));
}

}  // namespace

// The change count moves with every write that can change the picture and
// with nothing that only reads; a front end that shows the screen only when
// it moved never misses a change.
TEST(VideoChanges, EveryPictureWriteCountsAndNoReadDoes) {
  // One adapter serves all the cases in turn, so their order matters: the mode switch has to come
  // before the planar memory write.
  pc::Vga vga;
  vga.set_mode(0x13);
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and work on
    // the adapter they are given.
    void (*act)(pc::Vga&);
    bool changes;
  };
  const Case cases[] = {
      {"pixel", [](pc::Vga& v) { v.write_pixel(5, 5, 3); }, true},
      {"pixel off the screen", [](pc::Vga& v) { v.write_pixel(400, 5, 3); }, false},
      {"display memory", [](pc::Vga& v) { v.memory_write(100, 7); }, true},
      {"character", [](pc::Vga& v) { v.write_char_attr('A', 2, 1); }, true},
      {"teletype character", [](pc::Vga& v) { v.teletype('B', 2); }, true},
      {"teletype scroll", [](pc::Vga& v) {
         v.set_cursor(24, 0);
         v.teletype('\n', 2);
       }, true},
      {"mode switch (and palette)", [](pc::Vga& v) { v.set_mode(0x12); }, true},
      {"planar memory", [](pc::Vga& v) { v.memory_write(80, 0xFF); }, true},
      {"map mask", [](pc::Vga& v) { v.port_write(0x3C5, 0x01); }, false},
      {"cursor", [](pc::Vga& v) { v.set_cursor(3, 3); }, false},
      {"reads", [](pc::Vga& v) {
         (void)v.memory_read(80);
         (void)v.read_pixel(1, 1);
         (void)v.text_row(0);
         std::uint8_t row[640];
         v.scanline(0, row);
       }, false},
      {"linear memory taken for writing", [](pc::Vga& v) {
         v.set_mode(0x13);
         // Taken after the mode switch, which moves the count by itself; otherwise the final
         // comparison could pass without linear() counting.
         std::uint64_t before = v.changes();
         v.linear()[0] = 1;
         EXPECT_GT(v.changes(), before);
       }, true},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = vga.changes();
    c.act(vga);
    EXPECT_EQ(vga.changes() != before, c.changes) << c.what;
  }
}

// Every scanline a write changes is stamped with the count after it, so a
// front end that converts only the stamped rows misses nothing; a small write
// stamps only the rows it can reach.
TEST(VideoChanges, EveryChangedScanlineIsStampedAndSmallWritesStampFewRows) {
  struct Case {
    const char* what;
    void (*act)(pc::Vga&);
    // A cell is at most 16 lines high, so one character may stamp 16 rows and a pair split over
    // two text rows 32. kMaxHeight puts no real limit on operations that may touch the whole
    // screen.
    int most_rows;  // rows it may stamp at most
    int shown;      // the modes it changes the picture in: 1 mode 0x13, 2 mode 0x12, 4 text
  };
  const Case cases[] = {
      {"pixel", [](pc::Vga& v) { v.write_pixel(5, 37, 3); }, 1, 3},
      {"pixel xor", [](pc::Vga& v) { v.write_pixel(6, 38, 0x81); }, 1, 3},
      {"display memory", [](pc::Vga& v) { v.memory_write(81 * 80 + 3, 0x5A); }, 1, 3},
      {"display memory past the screen", [](pc::Vga& v) { v.memory_write(65000, 0x5A); }, 0, 0},
      {"character", [](pc::Vga& v) {
         v.set_cursor(3, 4);
         v.write_char_attr('A', 2, 1);
       }, 16, 7},
      {"characters over a row's end", [](pc::Vga& v) {
         // The first character takes the last column of row 5 and the second goes to the start of
         // row 6.
         v.set_cursor(5, v.columns() - 1);
         v.write_char_attr('W', 0x8E, 2);
       }, 32, 7},
      {"teletype character", [](pc::Vga& v) {
         v.set_cursor(7, 9);
         v.teletype('B', 5);
       }, 16, 7},
      {"teletype scroll", [](pc::Vga& v) {
         v.set_cursor(v.rows() - 1, 0);
         v.teletype('\n', 2);
       }, pc::Vga::kMaxHeight, 7},
      {"linear memory taken for writing", [](pc::Vga& v) { v.linear()[320 * 150] ^= 0x0F; }, pc::Vga::kMaxHeight, 1},
      {"mode switch", [](pc::Vga& v) { v.set_mode(v.mode()); }, pc::Vga::kMaxHeight, 7},
  };
  for (std::uint8_t mode : {std::uint8_t{0x13}, std::uint8_t{0x12}, std::uint8_t{0x03}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " in mode " + std::to_string(mode));
      // Each combination gets its own adapter, so stamps left by one case cannot count in the
      // next.
      pc::Vga vga;
      vga.set_mode(mode);
      // Something on every row first, so that a scroll moves it.
      for (int r = 0; r < vga.rows(); ++r) {
        vga.set_cursor(r, r % vga.columns());
        // Neighbouring rows get different letters, positions and colours, so moving up by a row
        // alters them. The colour runs from 1 to 15 and is never black.
        vga.write_char_attr(static_cast<std::uint8_t>('a' + r % 26), static_cast<std::uint8_t>(1 + r % 15), 3);
      }
      auto screen = [&] {
        std::vector<std::vector<std::uint8_t>> rows(static_cast<std::size_t>(vga.height()));
        for (int y = 0; y < vga.height(); ++y) {
          rows[static_cast<std::size_t>(y)].resize(static_cast<std::size_t>(vga.width()));
          vga.scanline(y, rows[static_cast<std::size_t>(y)].data());
        }
        return rows;
      };
      const auto before = screen();
      // Taken after the set-up drawing, so only stamps made by the action are greater than it.
      const std::uint64_t count = vga.changes();
      c.act(vga);
      const auto after = screen();
      int stamped = 0, differing = 0;
      // Runs past the visible height on purpose: stamps on rows the mode does not show still count
      // towards the limit.
      for (int y = 0; y < pc::Vga::kMaxHeight; ++y) {
        const bool stamp = vga.row_changes(y) > count;
        stamped += stamp;
        // The height test comes first because the snapshots hold only the visible rows.
        if (y < vga.height() && before[static_cast<std::size_t>(y)] != after[static_cast<std::size_t>(y)]) {
          ++differing;
          EXPECT_TRUE(stamp) << "row " << y << " changed unstamped";
        }
        if (stamp) {
          EXPECT_LE(vga.row_changes(y), vga.changes()) << "row " << y;
        }
      }
      EXPECT_LE(stamped, c.most_rows);
      if (stamped > 0) {
        EXPECT_GT(vga.changes(), count);
      }
      const int bit = mode == 0x13 ? 1 : mode == 0x12 ? 2 : 4;
      // Checks only that the listed modes show a difference, which keeps a case from passing by
      // drawing nothing. A clear bit does not demand an unchanged picture.
      if (c.shown & bit) {
        EXPECT_GT(differing, 0);
      }
    }
  }
}

// A whole row at once reads the same indices as pixel by pixel, in every mode.
TEST(VideoChanges, ScanlineReadsWhatPixelReads) {
  for (std::uint8_t mode : {std::uint8_t{0x13}, std::uint8_t{0x12}, std::uint8_t{0x03}}) {
    pc::Vga vga;
    vga.set_mode(mode);
    // The steps of 37 and 11 scatter the points, and the cast wraps i past 255. For i = 100 at
    // 320x200 the point is (180, 100).
    for (int i = 0; i < 500; ++i) vga.write_pixel((i * 37) % vga.width(), (i * 11) % vga.height(), static_cast<std::uint8_t>(i));
    // Gives text mode something to compare as well, since pixel writes are not expected to show
    // there.
    vga.write_char_attr('W', 0x1E, 30);
    // 640 is the widest of the three modes, so one buffer holds a scanline of any of them.
    std::uint8_t row[640];
    for (int y = 0; y < vga.height(); ++y) {
      vga.scanline(y, row);
      for (int x = 0; x < vga.width(); ++x) ASSERT_EQ(row[x], vga.pixel(x, y)) << int(mode) << " " << x << "," << y;
    }
  }
}
