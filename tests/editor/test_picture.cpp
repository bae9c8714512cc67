// The picture in column form and its transforms.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "base/app_state.h"
#include "editor/picture.h"

namespace {

using Pixel = std::pair<int, int>;

// Reads through picture_pixel(), so tests built on it compare positions without depending on how
// the bytes are laid out.
std::set<Pixel> set_pixels() {
  std::set<Pixel> out;
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      if (picture_pixel(x, y)) out.insert({x, y});
  return out;
}

void only(int x, int y) {
  picture_clear();
  picture_set_pixel(x, y);
}

Picture random_picture(unsigned seed) {
  std::mt19937 gen(seed);
  Picture p{};
  for (auto& b : p) b = static_cast<std::uint8_t>(gen());
  return p;
}

class PictureTest : public ::testing::Test {
 protected:
  // `app` is global and outlives each test, so a picture left by one would show up in the next.
  void SetUp() override { reset_app_state(); }
};

TEST_F(PictureTest, StartsClear) { EXPECT_TRUE(set_pixels().empty()); }

TEST_F(PictureTest, PixelAddressingInBothLayouts) {
  // Pixel (10, 2): bit 0x20 of column-form byte 1 * 14 + 2 and of row-form
  // byte 2 * 9 + 1.
  picture_set_pixel(10, 2);
  // Column form stores 14 bytes for each 8-pixel-wide strip, so x = 10 is in strip 1 and the byte
  // is 14 + 2 = 16. The leftmost pixel is the top bit, and 10 % 8 = 2 gives 0x80 >> 2 = 0x20.
  EXPECT_EQ(app.picture[16], 0x20);
  PictureRows rows{};
  picture_to_rows(rows);
  EXPECT_EQ(rows[19], 0x20);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 19) {
      EXPECT_EQ(rows[i], 0) << i;
    }
  }

  picture_set_pixel(10, 2);  // already set: unchanged
  EXPECT_EQ(app.picture[16], 0x20);
  picture_clear_pixel(11, 2);  // already clear: unchanged
  EXPECT_EQ(app.picture[16], 0x20);
  picture_clear_pixel(10, 2);
  EXPECT_EQ(app.picture[16], 0x00);
}

TEST_F(PictureTest, RowsRoundTripAndAliasing) {
  app.picture = random_picture(7);
  const Picture before = app.picture;
  PictureRows rows{};
  picture_to_rows(rows);
  // Both forms hold the same bytes in a different order, and no bits move within a byte: strip c
  // of line y is at y * 9 + c in one and at c * 14 + y in the other.
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int c = 0; c < 9; ++c) EXPECT_EQ(rows[y * 9 + c], before[c * 14 + y]);
  picture_clear();
  picture_from_rows(rows);
  EXPECT_EQ(app.picture, before);

  // The picture's own bytes handed in as rows are read whole before writing.
  PictureRows expected{};
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int c = 0; c < 9; ++c) expected[c * 14 + y] = before[y * 9 + c];
  picture_from_rows(app.picture);
  EXPECT_EQ(app.picture, expected);
}

TEST_F(PictureTest, ClearAndInvert) {
  app.picture = random_picture(3);
  picture_clear();
  for (auto b : app.picture) EXPECT_EQ(b, 0x00);
  picture_invert();
  for (auto b : app.picture) EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(set_pixels().size(), 1008u);
  picture_invert();
  EXPECT_TRUE(set_pixels().empty());
}

// Each rotation moves every pixel to a fixed place: the exact permutation.
struct Rotation {
  const char* name;
  void (*apply)();
  // Number of steps after which a picture is back where it began: the width for sideways moves,
  // the height for vertical ones.
  int period;
  Pixel (*to)(Pixel);
};

// Left and up add 71 and 13 instead of subtracting 1, because % keeps a negative sign in C++: x =
// 0 must become 71, not -1.
const std::array<Rotation, 4> kRotations = {{
    {"left", picture_rotate_left, 72, [](Pixel p) { return Pixel{(p.first + 71) % 72, p.second}; }},
    {"right", picture_rotate_right, 72, [](Pixel p) { return Pixel{(p.first + 1) % 72, p.second}; }},
    {"up", picture_rotate_up, 14, [](Pixel p) { return Pixel{p.first, (p.second + 13) % 14}; }},
    {"down", picture_rotate_down, 14, [](Pixel p) { return Pixel{p.first, (p.second + 1) % 14}; }},
}};

TEST_F(PictureTest, RotationsMoveEveryPixelToItsPlace) {
  for (const Rotation& r : kRotations) {
    for (int y = 0; y < PICTURE_HEIGHT; ++y) {
      for (int x = 0; x < PICTURE_WIDTH; ++x) {
        // With a single pixel set, a lost, doubled or misplaced bit shows up at once, and the
        // message names the pixel.
        only(x, y);
        r.apply();
        const std::set<Pixel> expected = {r.to({x, y})};
        ASSERT_EQ(set_pixels(), expected) << r.name << " of (" << x << ", " << y << ")";
      }
    }
  }
}

// Here neighbouring bits move together, so a carry that disturbs other pixels is caught, which the
// single-pixel test cannot see.
TEST_F(PictureTest, RotationsArePermutationsOfAWholePicture) {
  for (const Rotation& r : kRotations) {
    app.picture = random_picture(11);
    const std::set<Pixel> before = set_pixels();
    r.apply();
    std::set<Pixel> expected;
    for (const Pixel& p : before) expected.insert(r.to(p));
    EXPECT_EQ(set_pixels(), expected) << r.name;

    app.picture = random_picture(12);
    const Picture start = app.picture;
    for (int i = 0; i < r.period; ++i) r.apply();
    EXPECT_EQ(app.picture, start) << r.name << " " << r.period << " times";
  }
}

TEST_F(PictureTest, OppositeRotationsUndoEachOther) {
  app.picture = random_picture(5);
  const Picture start = app.picture;
  picture_rotate_left();
  picture_rotate_right();
  EXPECT_EQ(app.picture, start);
  picture_rotate_up();
  picture_rotate_down();
  EXPECT_EQ(app.picture, start);
}

TEST_F(PictureTest, RotationsAcrossByteBoundaries) {
  // Pixel (8, 0) is the top bit of byte 14, so one step left must carry it into the lowest bit of
  // byte 0.
  only(8, 0);
  picture_rotate_left();
  EXPECT_EQ(set_pixels(), (std::set<Pixel>{{7, 0}}));
  EXPECT_EQ(app.picture[0], 0x01);

  only(8, 0);
  picture_rotate_right();
  EXPECT_EQ(set_pixels(), (std::set<Pixel>{{9, 0}}));
  EXPECT_EQ(app.picture[14], 0x40);

  only(0, 5);
  picture_rotate_left();
  EXPECT_EQ(set_pixels(), (std::set<Pixel>{{71, 5}}));
  only(71, 5);
  picture_rotate_right();
  EXPECT_EQ(set_pixels(), (std::set<Pixel>{{0, 5}}));

  picture_clear();
  for (int x = 0; x < PICTURE_WIDTH; ++x) picture_set_pixel(x, 0);
  picture_rotate_up();
  for (int x = 0; x < PICTURE_WIDTH; ++x) EXPECT_TRUE(picture_pixel(x, 13));
  EXPECT_EQ(set_pixels().size(), 72u);
  // The line is at the bottom, y = 13: the first step down wraps it to 0, the second brings it to
  // 1.
  picture_rotate_down();
  picture_rotate_down();
  for (int x = 0; x < PICTURE_WIDTH; ++x) EXPECT_TRUE(picture_pixel(x, 1));
  EXPECT_EQ(set_pixels().size(), 72u);
}

TEST_F(PictureTest, CoordinatesOffThePictureTouchNothing) {
  // The bytes around the picture in the record must survive as well.
  app.grid_cursor_x = 0x5A5A;
  app.content_buffer.fill(0xA5);
  // A check on the byte index alone would not do: (0, 14) gives index 14, which is pixel (8, 0)
  // inside the picture, while (72, 0) gives 126, the first byte past it.
  const std::vector<Pixel> outside = {{-1, 0}, {0, -1}, {72, 0}, {0, 14}, {-8, 13}, {80, 5}, {71, 14}, {1000, 1000}};
  for (const Pixel& p : outside) {
    picture_set_pixel(p.first, p.second);
    EXPECT_FALSE(picture_pixel(p.first, p.second));
  }
  EXPECT_TRUE(set_pixels().empty());
  // On a clear picture a stray clear would go unnoticed, so the second half starts with each pixel
  // set.
  picture_invert();
  for (const Pixel& p : outside) picture_clear_pixel(p.first, p.second);
  EXPECT_EQ(set_pixels().size(), 1008u);
  EXPECT_EQ(app.grid_cursor_x, 0x5A5A);
  for (auto b : app.content_buffer) EXPECT_EQ(b, 0xA5);
}

}  // namespace
