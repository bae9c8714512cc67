// Decoding: every format and variant gives the grey a person sees of the
// same picture (luminance of its colours, alpha over white), GIF its first
// frame, JPEG a reduced picture when the hint allows; the format is told by
// the signature.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "image/decoders.h"
#include "image/image.h"
#include "image_fixtures.h"

namespace image_test {
namespace {

// Sixteen colours of every kind: primaries (whose luminance is far from
// their luma), greys, darks, lights.
const std::array<Rgba, 16> kColours = {{{0, 0, 0},       {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
                                        {0, 0, 255},     {128, 128, 128}, {64, 32, 16},   {200, 180, 20},
                                        {20, 200, 180},  {180, 20, 200},  {10, 10, 60},   {240, 240, 200},
                                        {100, 0, 0},     {0, 100, 0},     {30, 60, 90},   {250, 128, 0}}};

// At 37 pixels a 1-bit row fills four bytes and five bits of a fifth, and a 24-bit BMP row takes
// 111 bytes, padded to 112.
constexpr int kW = 37, kH = 23;  // odd, so row padding and partial bytes show

// Gives an index from 0 to n - 1 for coordinates of 0 or more. The product term keeps rows from
// being plain shifts of one another, so a misplaced row or pixel shows. For (5, 3) and n = 16: 15
// + 15 + 15 % 7 = 31, and 31 % 16 = 15.
int pattern(int x, int y, int n) { return (x * 3 + y * 5 + (x * y) % 7) % n; }
// n may be at most 16, the size of kColours, since the index is not checked.
Rgba colour(int x, int y, int n) { return kColours[static_cast<std::size_t>(pattern(x, y, n))]; }
std::vector<Rgba> palette(int n) { return {kColours.begin(), kColours.begin() + n}; }
// A grey picture's levels, for the grey types.
std::uint8_t grey_level(int x, int y, int bits) {
  // v is a sample as stored at this depth; the return line stretches it to 0..255. With 2 bits,
  // (1, 0) gives 7 % 4 = 3, which becomes 255.
  const int v = (x * 7 + y * 11) % (1 << bits);
  // For 1, 2, 4 and 8 bits the divisor is 1, 3, 15 or 255, each a divisor of 255, so the division
  // is exact.
  return static_cast<std::uint8_t>(v * 255 / ((1 << bits) - 1));
}
// Runs through the whole range from fully transparent, at (0, 0), upwards, and wraps at 256: (9,
// 0) gives 261 % 256 = 5.
std::uint8_t alpha_at(int x, int y) { return static_cast<std::uint8_t>((x * 29 + y * 13) % 256); }
// An opacity of its own for each colour.
std::uint8_t alpha_of(Rgba c) { return static_cast<std::uint8_t>((c.r * 7 + c.g * 3 + c.b) % 256); }

// One file and what it must decode to. The cases are filled in by position, so the order of the
// fields matters, and those that stop early take the defaults for the rest.
struct Case {
  std::string name;
  Bytes bytes;
  // Kept as a colour with its alpha, not as a grey; expect_decodes_to passes it through grey_of
  // before comparing.
  std::function<Rgba(int, int)> expected;  // the colour each pixel shows
  double tolerance = 1.0;                  // grey levels
  int width = kW, height = kH;
  // Only these pixels are compared (a JPEG's block edges blur).
  std::function<bool(int, int)> compared = [](int, int) { return true; };
};

// Where the file can hold the colours exactly, one function both draws the picture and states the
// expectation, so the two cannot drift apart.
std::vector<Case> png_cases() {
  std::vector<Case> cases;
  for (const int bits : {1, 2, 4, 8, 16}) {
    PngRecipe s{kW, kH, PNG_COLOR_TYPE_GRAY, bits};
    s.pixel = [bits](int x, int y) {
      // The 16-bit picture uses 8-bit levels: v never passes 36 * 7 + 22 * 11 = 494 here, so
      // scaling it by 255 / 65535 would leave nothing but levels 0 and 1.
      const std::uint8_t g = grey_level(x, y, bits == 16 ? 8 : bits);
      return Rgba{g, g, g};
    };
    cases.push_back({"png grey " + std::to_string(bits), make_png(s), s.pixel});
  }
  // PNG allows these three colour types at 8 and 16 bits a sample only, hence the separate loop.
  for (const int bits : {8, 16}) {
    for (const int type : {PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
      PngRecipe s{kW, kH, type, bits};
      const bool alpha = type != PNG_COLOR_TYPE_RGB;
      const bool grey = type == PNG_COLOR_TYPE_GRAY_ALPHA;
      s.pixel = [alpha, grey](int x, int y) {
        Rgba c = colour(x, y, 16);
        // A grey type stores one sample a pixel, so the expected colour has to be grey too. Red
        // (255, 0, 0) becomes white here and green (0, 255, 0) black.
        if (grey) c.g = c.b = c.r;
        if (alpha) c.a = alpha_at(x, y);
        return c;
      };
      cases.push_back({"png type " + std::to_string(type) + " bits " + std::to_string(bits), make_png(s), s.pixel});
    }
  }
  for (const int bits : {1, 2, 4, 8}) {
    // An 8-bit index could name 256 entries, but kColours has 16; the sizes come out as 2, 4, 16
    // and 16.
    const int n = std::min(16, 1 << bits);
    PngRecipe s{kW, kH, PNG_COLOR_TYPE_PALETTE, bits};
    s.palette = palette(n);
    s.palette[1].a = 100;  // a half-transparent entry (tRNS)
    s.index = [n](int x, int y) { return pattern(x, y, n); };
    // Copied after the alpha is set, so that the expectation sees the changed entry; the lambda
    // keeps its own copy because s ends with this round of the loop.
    const auto pal = s.palette;
    cases.push_back({"png palette " + std::to_string(bits), make_png(s),
                     [pal, n](int x, int y) { return pal[static_cast<std::size_t>(pattern(x, y, n))]; }});
  }
  {
    // Samples that are linear light, as the gAMA chunk says; libpng takes
    // sRGB for a 2.2 power when it converts.
    PngRecipe s{kW, kH, PNG_COLOR_TYPE_GRAY, 8};
    s.gamma = 1.0;
    s.pixel = [](int x, int y) {
      const std::uint8_t g = grey_level(x, y, 8);
      return Rgba{g, g, g};
    };
    // The expectation differs from s.pixel here: the stored sample is linear, while the decoded
    // grey is on the display scale.
    cases.push_back({"png grey 8, gAMA 1.0", make_png(s), [](int x, int y) {
                       // Sample 64, at (6, 2), is a quarter of the light and must come out as 255
                       // * (64 / 255)^(1 / 2.2), about 136. A decoder that passed over the chunk
                       // would leave it at 64.
                       const auto level = static_cast<std::uint8_t>(
                           std::lround(255 * std::pow(grey_level(x, y, 8) / 255.0, 1 / 2.2)));
                       return Rgba{level, level, level};
                     }});
  }
  {
    PngRecipe s{kW, kH, PNG_COLOR_TYPE_RGB_ALPHA, 8, true};
    s.pixel = [](int x, int y) {
      Rgba c = colour(x, y, 16);
      c.a = alpha_at(x, y);
      return c;
    };
    cases.push_back({"png interlaced rgba", make_png(s), s.pixel});
    // With 2 bits a pixel, four pixels share a byte, so each interlace pass has to be unpacked
    // before its pixels are spread out; the four-byte pixels above need no such step.
    PngRecipe p{kW, kH, PNG_COLOR_TYPE_PALETTE, 2, true};
    p.palette = palette(4);
    p.index = [](int x, int y) { return pattern(x, y, 4); };
    cases.push_back({"png interlaced palette 2", make_png(p), [](int x, int y) { return colour(x, y, 4); }});
  }
  return cases;
}

// JPEG: flat 16x16 blocks (whole MCUs even with subsampled chroma), compared
// away from their edges.
std::vector<Case> jpeg_cases() {
  // Six blocks across and four down, 24 in all, so the sixteen colours all appear and the first
  // eight come twice.
  constexpr int w = 96, h = 64;
  // Pixel (40, 20) lies in column 2 of block row 1, which gives 2 + 6 = 8, the colour (20, 200,
  // 180).
  auto block = [](int x, int y) { return kColours[static_cast<std::size_t>((x / 16 + 6 * (y / 16)) % 16)]; };
  // Leaves the middle 8x8 pixels of each block, offsets 4 to 11 both ways, clear of the blur from
  // neighbouring colours.
  auto inner = [](int x, int y) { return x % 16 >= 4 && x % 16 < 12 && y % 16 >= 4 && y % 16 < 12; };
  std::vector<Case> cases;
  for (const bool progressive : {false, true}) {
    JpegRecipe s{w, h, 3, 95, progressive};
    s.pixel = block;
    cases.push_back({progressive ? "jpeg progressive" : "jpeg baseline", make_jpeg(s), block, 3, w, h, inner});
  }
  {
    auto grey = [block](int x, int y) {
      // The file has one component, so the block's colour is first turned into its own grey and
      // rounded; that level is both encoded and expected.
      const auto g = static_cast<std::uint8_t>(std::lround(grey_of(block(x, y))));
      return Rgba{g, g, g};
    };
    JpegRecipe s{w, h, 1, 95};
    s.pixel = grey;
    cases.push_back({"jpeg grey", make_jpeg(s), grey, 3, w, h, inner});
  }
  {
    // Ink: C, M, Y in r, g, b and K in a; seen as (1 - C)(1 - K) red and so on.
    auto ink = [](int x, int y) {
      // The same block numbering as in block, so the ink too is flat over 16x16 pixels and inner
      // still applies.
      const int i = (x / 16 + 6 * (y / 16)) % 16;
      // With i from 0 to 15 the results stay within a byte: C reaches 240, M falls to 75, Y wraps
      // at 256 and K is 0, 60, 120 or 180, so no block is hidden under full black.
      return Rgba{static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 12),
                  static_cast<std::uint8_t>((i * 97) % 256), static_cast<std::uint8_t>(i % 4 * 60)};
    };
    auto seen = [ink](int x, int y) {
      const Rgba k = ink(x, y);
      // Block 5 has C = 80 and K = 60, so its red is (255 - 80) * (255 - 60) / 255 = 133, the
      // fraction dropped.
      auto c = [&](int v) { return static_cast<std::uint8_t>((255 - v) * (255 - k.a) / 255); };
      return Rgba{c(k.r), c(k.g), c(k.b)};
    };
    JpegRecipe s{w, h, 4, 95};
    s.pixel = ink;
    cases.push_back({"jpeg cmyk", make_jpeg(s), seen, 4, w, h, inner});
  }
  return cases;
}

std::vector<Case> gif_cases() {
  std::vector<Case> cases;
  // Interlacing changes the order in which rows are stored, not the picture, so both files share
  // one expectation.
  for (const bool interlace : {false, true}) {
    GifRecipe s{kW, kH, palette(16), {}};
    GifFrame f{0, 0, kW, kH, interlace};
    f.index = [](int x, int y) { return pattern(x, y, 16); };
    s.frames.push_back(f);
    cases.push_back({interlace ? "gif interlaced" : "gif", make_gif(s), [](int x, int y) { return colour(x, y, 16); }});
  }
  {
    // A frame smaller than the screen, with a transparent index: the screen
    // around it and its transparent pixels are white.
    GifRecipe s{kW, kH, palette(16), {}};
    GifFrame f{5, 3, 20, 15, true, 2};
    // The frame counts from its own corner; adding 5 and 3 draws the pattern in screen
    // coordinates, so seen can use x and y as they are.
    f.index = [](int x, int y) { return pattern(x + 5, y + 3, 16); };
    s.frames.push_back(f);
    auto seen = [](int x, int y) {
      // The frame is 20x15 at (5, 3), so it ends before column 5 + 20 = 25 and row 3 + 15 = 18.
      const bool inside = x >= 5 && x < 25 && y >= 3 && y < 18;
      // Index 2 is red in the palette, so a decoder that ignored the transparency would give a
      // grey well below the expected white.
      return inside && pattern(x, y, 16) != 2 ? colour(x, y, 16) : Rgba{255, 255, 255};
    };
    cases.push_back({"gif frame inside the screen, transparent index", make_gif(s), seen});
  }
  return cases;
}

std::vector<Case> bmp_cases() {
  std::vector<Case> cases;
  // Builds one case with a colour table. Compression is the BMP field: 0 for plain rows, 1 for
  // RLE8, 2 for RLE4.
  auto paletted = [&](int bits, std::uint32_t compression, bool top_down, std::uint32_t header) {
    const int n = std::min(16, 1 << bits);
    // BMP marks rows stored from the top by a negative height; the decoded height is still
    // expected to be kH.
    BmpRecipe s{kW, top_down ? -kH : kH, static_cast<std::uint16_t>(bits), compression, header, palette(n), {}, {}};
    // The run-length branch takes no row order, so top_down may be true only together with
    // compression 0.
    if (compression == 0)
      s.pixels = bmp_rows(kW, kH, bits, top_down,
                          [n](int x, int y) { return static_cast<std::uint32_t>(pattern(x, y, n)); });
    else
      s.pixels = bmp_rle(kW, kH, compression == 2, [n](int x, int y) { return pattern(x, y, n); });
    cases.push_back({"bmp " + std::to_string(bits) + " bits, compression " + std::to_string(compression) +
                         (top_down ? ", top-down" : "") + ", header " + std::to_string(header),
                     make_bmp(s), [n](int x, int y) { return colour(x, y, n); }});
  };
  paletted(1, 0, false, 40);
  paletted(4, 0, false, 40);
  paletted(8, 0, false, 40);
  // The pair of this line and the one before differs in row order and header size, yet must give
  // the same picture.
  paletted(8, 0, true, 124);
  paletted(8, 1, false, 40);
  paletted(4, 2, false, 40);
  // The 12-byte header holds its sizes as unsigned 16-bit numbers, so it cannot express a top-down
  // picture.
  paletted(8, 0, false, 12);

  // For pixels that hold their colour directly. pack turns a colour into the stored number; seen
  // tells what is left of it after decoding, which differs from the source where pack drops bits.
  auto direct = [&](const std::string& name, int bits, std::uint32_t compression, std::uint32_t header,
                    std::vector<std::uint32_t> masks, bool top_down, std::function<std::uint32_t(Rgba)> pack,
                    std::function<Rgba(int, int)> seen) {
    BmpRecipe s{kW, top_down ? -kH : kH, static_cast<std::uint16_t>(bits), compression, header, {}, masks, {}};
    s.pixels = bmp_rows(kW, kH, bits, top_down, [&](int x, int y) { return pack(colour(x, y, 16)); });
    cases.push_back({name, make_bmp(s), seen});
  };
  // BMP stores numbers low byte first, so blue in the low byte comes first in the file. (200, 180,
  // 20) packs to 0xC8B414.
  auto bgr = [](Rgba c) { return static_cast<std::uint32_t>(c.b | c.g << 8 | c.r << 16); };
  auto five = [](int v) { return v >> 3; };
  // Widens 5 bits to 0..255; adding 15, half of 31, rounds to the nearest. 200 is stored as 25 and
  // comes back as 206, while 255 is stored as 31 and stays 255.
  auto from5 = [](int v) { return static_cast<std::uint8_t>(((v >> 3) * 255 + 15) / 31); };
  // The same for 6 bits: 180 is stored as 45 and comes back as 182.
  auto from6 = [](int v) { return static_cast<std::uint8_t>(((v >> 2) * 255 + 31) / 63); };
  direct("bmp 24 bits", 24, 0, 40, {}, false, bgr, [](int x, int y) { return colour(x, y, 16); });
  direct("bmp 24 bits top-down", 24, 0, 40, {}, true, bgr, [](int x, int y) { return colour(x, y, 16); });
  direct("bmp 24 bits core header", 24, 0, 12, {}, false, bgr, [](int x, int y) { return colour(x, y, 16); });
  direct(
      "bmp 16 bits 5-5-5", 16, 0, 40, {}, false,
      [&](Rgba c) { return static_cast<std::uint32_t>(five(c.r) << 10 | five(c.g) << 5 | five(c.b)); },
      [&](int x, int y) {
        const Rgba c = colour(x, y, 16);
        return Rgba{from5(c.r), from5(c.g), from5(c.b)};
      });
  // Compression 3 means that the masks say where each channel lies, and pack's shifts have to
  // agree with them: (200, 180, 20) becomes 25 << 11 | 45 << 5 | 2 = 0xCDA2.
  direct(
      "bmp 16 bits 5-6-5 bit fields", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, false,
      [&](Rgba c) { return static_cast<std::uint32_t>(five(c.r) << 11 | (c.g >> 2) << 5 | five(c.b)); },
      [&](int x, int y) {
        const Rgba c = colour(x, y, 16);
        return Rgba{from5(c.r), from6(c.g), from5(c.b)};
      });
  // The fourth byte of a plain 32-bit pixel is not alpha, whatever it holds.
  direct(
      "bmp 32 bits, padding byte ignored", 32, 0, 40, {}, false, [&](Rgba c) { return bgr(c) | 0x5A000000u; },
      [](int x, int y) { return colour(x, y, 16); });
  // The fourth mask is what makes the top byte an opacity. Black has alpha_of 0, so it must show
  // as white here.
  direct(
      "bmp 32 bits with alpha field", 32, 3, 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, false,
      [&](Rgba c) { return bgr(c) | static_cast<std::uint32_t>(alpha_of(c)) << 24; },
      [](int x, int y) {
        Rgba c = colour(x, y, 16);
        c.a = alpha_of(c);
        return c;
      });
  // The masks are those of the case above, but bgr leaves the top byte 0 in every pixel. Taken
  // literally the picture would be blank; it must show its colours instead.
  direct("bmp 32 bits, alpha field all 0 (opaque)", 32, 3, 124, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
         false, bgr, [](int x, int y) { return colour(x, y, 16); });
  return cases;
}

// The checks of size are ASSERTs, which leave the function, so the pixel loop is not reached with
// a picture of another size.
void expect_decodes_to(const Case& c) {
  SCOPED_TRACE(c.name);
  image::Image out;
  std::string error;
  ASSERT_TRUE(image::decode_image(c.bytes, out, error)) << error;
  ASSERT_EQ(out.width, c.width);
  ASSERT_EQ(out.height, c.height);
  EXPECT_EQ(out.source_width, c.width);
  EXPECT_EQ(out.source_height, c.height);
  ASSERT_EQ(out.grey.size(), static_cast<std::size_t>(c.width * c.height));
  int wrong = 0;
  for (int y = 0; y < c.height; ++y) {
    for (int x = 0; x < c.width; ++x) {
      if (!c.compared(x, y)) continue;
      const double want = grey_of(c.expected(x, y));
      // The count goes up for each pixel outside the tolerance, but just the first five are
      // printed; the check after the loops gives the total.
      if (std::abs(out.at(x, y) - want) > c.tolerance && wrong++ < 5)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{out.at(x, y)} << ", expected " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(ImageDecode, PngOfEveryTypeAndDepth) {
  for (const Case& c : png_cases()) expect_decodes_to(c);
}

TEST(ImageDecode, JpegBaselineProgressiveGreyAndCmyk) {
  for (const Case& c : jpeg_cases()) expect_decodes_to(c);
}

TEST(ImageDecode, GifWithInterlaceTransparencyAndAFrameInsideTheScreen) {
  for (const Case& c : gif_cases()) expect_decodes_to(c);
}

TEST(ImageDecode, BmpOfEveryDepthCompressionAndRowOrder) {
  for (const Case& c : bmp_cases()) expect_decodes_to(c);
}

// The RLE escapes: a literal stretch (padded to 16 bits), runs (RLE4 runs
// alternate two indices), end of line, a move that skips pixels (left
// white) and rows, end of picture.
TEST(ImageDecode, BmpRleEscapes) {
  const std::vector<Rgba> pal = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {128, 128, 128}};
  struct Rle {
    const char* name;
    std::uint32_t compression;
    Bytes data;
    std::vector<std::string> rows;  // from the top; index digits, '.' white
  };
  // Rows are stored from the bottom. In rle8, "0 3 1 2 3 0" is three literals and a padding byte,
  // and "3 0" a run of three zeros: 123000. After the line end, "0 2 2 1" moves two right and one
  // up, skipping the middle row, and "2 1" draws the 11. In rle4, the run "3 0x21" gives 2, 1, 2.
  const Rle cases[] = {
      {"rle8", 1, {0, 3, 1, 2, 3, 0, 3, 0, 0, 0, 0, 2, 2, 1, 2, 1, 0, 0, 0, 1}, {"..11..", "......", "123000"}},
      {"rle4", 2, {0, 3, 0x12, 0x30, 3, 0x21, 0, 0, 0, 2, 1, 1, 4, 0x33, 0, 1}, {".3333.", "......", "123212"}},
  };
  for (const Rle& c : cases) {
    SCOPED_TRACE(c.name);
    BmpRecipe s{6, 3, static_cast<std::uint16_t>(c.compression == 1 ? 8 : 4), c.compression, 40, pal};
    s.pixels = c.data;
    image::Image out;
    std::string error;
    ASSERT_TRUE(image::decode_image(make_bmp(s), out, error)) << error;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 6; ++x) {
        const char ch = c.rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
        // White is the expectation for pixels the data never sets; index 0 is black, so filling
        // the gaps with index 0 would fail.
        const Rgba want = ch == '.' ? Rgba{255, 255, 255} : pal[static_cast<std::size_t>(ch - '0')];
        EXPECT_NEAR(out.at(x, y), grey_of(want), 1.0) << x << "," << y;
      }
  }
}

TEST(ImageDecode, GifGivesItsFirstFrameOnly) {
  // Frame 1 black, frame 2 white over all of it, frame 3 a pattern.
  GifRecipe s{30, 20, palette(4), {}};
  for (const int index : {0, 1, 2}) {
    GifFrame f{0, 0, 30, 20, index == 1};
    f.index = [index](int x, int y) { return index == 2 ? (x + y) % 4 : index; };
    s.frames.push_back(f);
  }
  image::Image out;
  std::string error;
  ASSERT_TRUE(image::decode_image(make_gif(s), out, error)) << error;
  ASSERT_EQ(out.grey.size(), 600u);
  // The second frame paints the whole screen white, so black in all 30 * 20 pixels means that no
  // later frame was drawn over the first.
  EXPECT_EQ(std::count(out.grey.begin(), out.grey.end(), 0), 600);
}

// A JPEG is decoded at 1/2, 1/4 or 1/8 while the region keeps at least the
// hint's size; the source size stays the declared one.
TEST(ImageDecode, JpegDecodesReducedAsTheHintAllows) {
  JpegRecipe s{4000, 3000, 3, 80};
  s.pixel = [](int x, int y) { return Rgba{static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(y % 256), 0}; };
  const Bytes jpeg = make_jpeg(s);
  struct Reduction {
    image::DecodeHint hint;
    int width, height;
  };
  // An empty region means the whole picture. For 288x56, an eighth is 500x375 and still enough;
  // for 600, 500 is too narrow, so a quarter is taken. A region 1000 wide gives 500 at a half but
  // 250 at a quarter, so it stops at a half. The 72x14 region is already below the hint, and a
  // zero hint asks for no reduction.
  const Reduction cases[] = {
      {{{}, 0, 0}, 4000, 3000},
      {{{}, 288, 56}, 500, 375},
      {{{}, 600, 56}, 1000, 750},
      {{{0, 0, 1000, 1000}, 288, 56}, 2000, 1500},
      {{{100, 100, 72, 14}, 288, 56}, 4000, 3000},
      {{{}, 3000, 3000}, 4000, 3000},
  };
  for (const Reduction& r : cases) {
    SCOPED_TRACE(std::to_string(r.hint.min_width) + "x" + std::to_string(r.hint.min_height) + " of region " +
                 std::to_string(r.hint.region.width));
    image::Image out;
    std::string error;
    // Calls the JPEG decoder directly, since the hint is passed to it as the last argument.
    ASSERT_TRUE(image::decode_jpeg(jpeg, out, error, r.hint)) << error;
    EXPECT_EQ(out.width, r.width);
    EXPECT_EQ(out.height, r.height);
    EXPECT_EQ(out.source_width, 4000);
    EXPECT_EQ(out.source_height, 3000);
    EXPECT_EQ(out.grey.size(), static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
  }
}

TEST(ImageDecode, FormatIsToldBySignatureOnly) {
  struct Sig {
    std::string bytes;
    image::ImageFormat format;
  };
  // A PNG needs all eight bytes of its signature, so seven are not enough; a GIF needs one of its
  // two version marks, and BM must be in capitals.
  const Sig cases[] = {
      {"\x89PNG\r\n\x1a\n....", image::ImageFormat::Png},
      {"\x89PNG\r\n\x1a", image::ImageFormat::Unknown},
      {"\xFF\xD8\xFF\xE0", image::ImageFormat::Jpeg},
      {"\xFF\xD8\x00", image::ImageFormat::Unknown},
      {"GIF89a...", image::ImageFormat::Gif},
      {"GIF87a", image::ImageFormat::Gif},
      {"GIF88a", image::ImageFormat::Unknown},
      {"BM", image::ImageFormat::Bmp},
      {"bm", image::ImageFormat::Unknown},
      {"", image::ImageFormat::Unknown},
  };
  for (const Sig& c : cases) {
    const Bytes b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(image::image_format(b), c.format) << c.bytes;
  }
  // Every fixture is told by its signature, whatever else follows.
  const std::pair<std::vector<Case>, image::ImageFormat> groups[] = {{png_cases(), image::ImageFormat::Png},
                                                                      {jpeg_cases(), image::ImageFormat::Jpeg},
                                                                      {gif_cases(), image::ImageFormat::Gif},
                                                                      {bmp_cases(), image::ImageFormat::Bmp}};
  for (const auto& [group, format] : groups)
    for (const Case& c : group) EXPECT_EQ(image::image_format(c.bytes), format) << c.name;
  image::Image out;
  std::string error;
  EXPECT_FALSE(image::decode_image(Bytes{'h', 'e', 'l', 'l', 'o'}, out, error));
  // An unknown format is answered with the list of those accepted, while an empty file has a
  // message of its own, compared in full below.
  EXPECT_NE(error.find("PNG, JPEG, GIF or BMP"), std::string::npos) << error;
  EXPECT_FALSE(image::decode_image(Bytes{}, out, error));
  EXPECT_EQ(error, "the file is empty");
}

}  // namespace
}  // namespace image_test
