// Lines, outlines, the picture at actual size and enlarged, and the mouse
// driver calls.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "base/app_state.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "shell/sandbox.h"

namespace {

using Pixel = std::pair<int, int>;
using sandbox::px;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    // Set pixels get colour 0, which lit() cannot tell from an empty screen; tests that look for
    // them choose another colour first.
    app.color_on = 0;
    app.color_off = 10;
    mouse_reset();
    set_video_mode(0x13);
  }
  // Every pixel that is not colour 0.
  std::set<Pixel> lit() const {
    std::set<Pixel> out;
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x)
        if (px(machine, x, y) != 0) out.insert({x, y});
    return out;
  }
  // Gives the screen a background other than 0, so that a pixel painted black differs from one
  // left alone.
  void fill(std::uint8_t colour) {
    for (int y = 0; y < SCREEN_HEIGHT; ++y)
      for (int x = 0; x < SCREEN_WIDTH; ++x) put_screen_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), colour);
  }
  pc::Machine machine;
};

// Both ends are included, and a range with its end before its start gives an empty set.
std::set<Pixel> span(int x1, int x2, int y1, int y2) {
  std::set<Pixel> out;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) out.insert({x, y});
  return out;
}

struct LineCase {
  int x1, y1, x2, y2;
  std::set<Pixel> painted;
};

// A line stops one pixel short of its end point: 0 to 289 paints 0..288. Equal end points, slanted
// lines and ends before the start paint nothing.
TEST_F(ScreenTest, LinesAreAxisParallelWithTheFarEndLeftOut) {
  const std::vector<LineCase> cases = {
      {0, 4, 289, 4, span(0, 288, 4, 4)},
      {8, 0, 8, 57, span(8, 8, 0, 56)},
      {5, 5, 5, 5, {}},
      {10, 3, 20, 7, {}},
      {20, 3, 10, 3, {}},  // end before start
      {7, 9, 7, 2, {}},
      {3, 199, 3, 200, {{3, 199}}},
      // Ends off the screen: only what lies on it, nothing wrapped into the
      // next row or past the last byte.
      {310, 199, 330, 199, span(310, 319, 199, 199)},
      {-5, 0, 3, 0, span(0, 2, 0, 0)},
      {319, 190, 319, 260, span(319, 319, 190, 199)},
      {400, 10, 500, 10, {}},
  };
  for (const LineCase& c : cases) {
    // Setting the mode blanks the screen, so lit() sees this case's line alone.
    set_video_mode(0x13);
    draw_line(static_cast<std::int16_t>(c.x1), static_cast<std::int16_t>(c.y1), static_cast<std::int16_t>(c.x2),
              static_cast<std::int16_t>(c.y2), 7);
    EXPECT_EQ(lit(), c.painted) << "(" << c.x1 << ", " << c.y1 << ")-(" << c.x2 << ", " << c.y2 << ")";
  }
}

TEST_F(ScreenTest, BoxIsTheClosedOutlineWithBothCorners) {
  draw_box(299, 21, 315, 33, 8);
  std::set<Pixel> outline = span(299, 315, 21, 21);
  for (const Pixel& p : span(299, 315, 33, 33)) outline.insert(p);
  for (const Pixel& p : span(299, 299, 21, 33)) outline.insert(p);
  for (const Pixel& p : span(315, 315, 21, 33)) outline.insert(p);
  EXPECT_EQ(lit(), outline);
  // The two long sides are 17 pixels, 299..315. The short ones are 13, less the two corners
  // already counted, which makes 56 in all.
  EXPECT_EQ(outline.size(), 2u * 17 + 2u * 11);
  for (const Pixel& p : outline) EXPECT_EQ(px(machine, p.first, p.second), 8);
  // The colour is written, not mixed.
  draw_box(299, 21, 315, 33, 15);
  EXPECT_EQ(lit(), outline);
  for (const Pixel& p : outline) EXPECT_EQ(px(machine, p.first, p.second), 15);
}

TEST_F(ScreenTest, PictureAtActualSizeWritesExactlyItsRectangle) {
  fill(3);
  picture_set_pixel(0, 0);
  picture_set_pixel(71, 13);
  picture_set_pixel(10, 2);
  app.color_on = 4;
  draw_picture_at(1, 60);
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) {
      const bool inside = x >= 1 && x <= 72 && y >= 60 && y <= 73;
      // The 72x14 picture drawn at (1, 60) covers x 1..72 and y 60..73. Its clear pixels are
      // painted too, in 10, while the background of 3 around it must survive.
      const int expected = !inside ? 3 : picture_pixel(x - 1, y - 60) ? 4 : 10;
      ASSERT_EQ(px(machine, x, y), expected) << x << ", " << y;
    }
  }
  // Only the low 8 bits of a colour are the palette index.
  app.color_off = -1;
  draw_picture_at(1, 60);
  // (2, 60) shows picture pixel (1, 0), which is clear, and the low byte of -1 is 255.
  EXPECT_EQ(px(machine, 2, 60), 255);
}

TEST_F(ScreenTest, PictureNearTheEdgeIsClipped) {
  picture_invert();
  app.color_on = 6;
  draw_picture_at(300, 190);
  // Unclipped, the picture would reach x = 371 and y = 203; what is past the right edge must not
  // turn up at the start of the next row.
  EXPECT_EQ(lit(), span(300, 319, 190, 199));
}

TEST_F(ScreenTest, GridPaintsOnlyCellInteriors) {
  fill(5);
  draw_grid();
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 292; ++x) {
      // The scan goes a few pixels beyond the grid to catch painting outside it. Coordinates
      // divisible by 4 are grid lines, which draw_grid() leaves in the background colour.
      const bool interior = x >= 1 && x <= 287 && y >= 1 && y <= 55 && x % 4 != 0 && y % 4 != 0;
      ASSERT_EQ(px(machine, x, y), interior ? 10 : 5) << x << ", " << y;
    }
  }
  picture_set_pixel(71, 13);
  draw_grid();
  // Cell (71, 13) has its interior at 4 * 71 + 1 = 285 and 4 * 13 + 1 = 53, three pixels each way.
  // The line at 284 and the cell to its left stay as they were.
  for (const Pixel& p : span(285, 287, 53, 55)) EXPECT_EQ(px(machine, p.first, p.second), 0);
  EXPECT_EQ(px(machine, 284, 53), 5);
  EXPECT_EQ(px(machine, 281, 53), 10);
}

TEST_F(ScreenTest, GridLineColourIsColourOffWithBitThreeFlipped) {
  EXPECT_EQ(grid_line_colour(), 2);
  app.color_off = 2;
  EXPECT_EQ(grid_line_colour(), 10);
  app.color_off = -1;
  // Only the low byte counts: 0xFF with bit 3 flipped is 0xF7.
  EXPECT_EQ(grid_line_colour(), 0xF7);
}

TEST_F(ScreenTest, ScreenPixelsOffTheScreenReadAsZeroAndAreNotWritten) {
  // Without a range check x = 320 would be the first pixel of row 1, so the empty screen below
  // also rules out wrapping.
  put_screen_pixel(320, 0, 9);
  put_screen_pixel(0, 200, 9);
  put_screen_pixel(-1, 0, 9);
  put_screen_pixel(0, -1, 9);
  EXPECT_TRUE(lit().empty());
  put_screen_pixel(319, 199, 9);
  EXPECT_EQ(get_screen_pixel(319, 199), 9);
  EXPECT_EQ(get_screen_pixel(320, 199), 0);
  EXPECT_EQ(get_screen_pixel(-1, -1), 0);
}

TEST_F(ScreenTest, MouseCursorShowsOnlyForOne) {
  mouse_reset();
  mouse_cursor(1);
  EXPECT_EQ(machine.mouse.visibility, 0);
  for (int value : {0, 5, -1, 2}) {
    const int hides = machine.mouse.hide_calls;
    mouse_cursor(static_cast<std::int16_t>(value));
    EXPECT_EQ(machine.mouse.hide_calls, hides + 1) << value;
    EXPECT_FALSE(machine.mouse.visible()) << value;
    mouse_cursor(1);
    EXPECT_TRUE(machine.mouse.visible()) << value;
  }
}

TEST_F(ScreenTest, EveryScreenStartsWithThePointerHiddenAtTheResetLevel) {
  mouse_reset();
  // The driver counts hides, so after three of them a single show would not be enough. The switch
  // has to bring the counter to -1 whatever it was before.
  for (int hides : {0, 1, 3}) {
    mouse_cursor(1);
    ASSERT_TRUE(machine.mouse.visible());
    for (int i = 0; i < hides; ++i) mouse_cursor(0);
    sandbox::PointerWatch watch(machine);
    set_video_mode(0x13);
    watch.stop();
    EXPECT_EQ(machine.mouse.visibility, -1) << hides << " hides before the switch";
    // With no hide beforehand the pointer is still shown when the switch begins, so a visible
    // sample is allowed in that case.
    if (hides > 0) {
      EXPECT_EQ(watch.visible_samples(), 0) << hides;
    }
    // The new screen's closing show makes it visible.
    mouse_cursor(1);
    EXPECT_TRUE(machine.mouse.visible()) << hides;
  }
}

TEST_F(ScreenTest, MouseReadReportsButtonsAndDriverUnits) {
  machine.mouse.set(575, 55, 3);
  std::uint16_t buttons = 0;
  std::int16_t x = 0, y = 0;
  mouse_read(buttons, x, y);
  EXPECT_EQ(buttons, 3);
  EXPECT_EQ(x, 575);
  EXPECT_EQ(y, 55);
}

// No fixture here, because each case needs a machine with its own mouse configuration, built and
// destroyed within the pass. A missing mouse reports 0 even with two buttons configured, the same
// value as an installed mouse without buttons.
TEST(MouseResetTest, ReportsTheButtonCountOrZero) {
  struct Case {
    bool installed;
    std::uint16_t buttons;
    std::uint16_t expected;
  };
  for (const Case& c : {Case{true, 2, 2}, Case{true, 3, 3}, Case{true, 0, 0}, Case{false, 2, 0}}) {
    pc::MachineConfig config;
    config.mouse_installed = c.installed;
    config.mouse_buttons = c.buttons;
    pc::Machine machine(config);
    EXPECT_EQ(mouse_reset(), c.expected) << c.installed << " " << c.buttons;
  }
}

}  // namespace
