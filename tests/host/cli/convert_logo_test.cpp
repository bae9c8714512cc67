// `vekpaint convert` with pictures that are not yet logos and with text: the
// options reach the image library as they are named, the defaults are
// applied, one-bit pictures still come out pixel for pixel, and what is
// refused says why and writes nothing. The library's own work (decoders,
// fitting, dithering, fonts) has its tests in tests/image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/cli/cli_convert.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/host_test_util.h"
#include "image/image_fixtures.h"
#include "image/picture.h"
#include "image/text.h"
#include "convert_run.h"

namespace host {
namespace {

using host_test::bytes_of;
using host_test::convert;
using host_test::Outcome;
using host_test::listing;
using host_test::write_bytes;
using image_test::Rgba;

namespace fs = std::filesystem;


std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

PictureRows pattern_rows() {
  PictureRows rows{};
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x)
      set_picture_pixel(rows, x, y, (x * 7 + y * 13) % 5 < 2 || x == 0 || y == 13 || (x > 40 && x < 50));
  return rows;
}

// The picture `times` as large, each pixel a square of pixels.
Bitmap enlarged(const PictureRows& rows, int times) {
  Bitmap bitmap;
  bitmap.width = 72 * times;
  bitmap.height = 14 * times;
  for (int y = 0; y < bitmap.height; ++y)
    for (int x = 0; x < bitmap.width; ++x) bitmap.pixels.push_back(picture_pixel(rows, x / times, y / times) ? 1 : 0);
  return bitmap;
}

// A text bitmap of any size, as other tools write one.
std::vector<std::uint8_t> text_bitmap(const Bitmap& bitmap) {
  std::vector<std::uint8_t> out{'N', 'G', 'G', 0, 1, 0};
  for (int v : {bitmap.width, bitmap.height, 1, 1, 0}) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  for (std::uint8_t p : bitmap.pixels) out.push_back(p != 0 ? '1' : '0');
  return out;
}

PictureRows inverted(PictureRows rows) {
  for (std::uint8_t& b : rows) b = static_cast<std::uint8_t>(~b);
  return rows;
}

int dark_pixels(const PictureRows& rows) {
  int n = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) n += picture_pixel(rows, x, y) ? 1 : 0;
  return n;
}

class ConvertLogo : public ::testing::Test {
 protected:
  std::string file(const std::string& name) { return dir.file(name); }
  // The picture convert wrote as an NGG.
  PictureRows written(const std::string& name) {
    PictureRows rows{};
    std::string error;
    EXPECT_TRUE(decode_text_bitmap(bytes_of(file(name)), rows, error)) << error;
    return rows;
  }
  host_test::ScratchDir dir;
};

// Twice as large, a one-bit picture is fitted (it is larger than 72x14 and
// no --at picks a region): every 2x2 square is one pixel again, so it comes
// back whole, from every kind of file. A BMP the program's import refuses
// (top-down rows, or its last row's padding cut off) is read by the image
// library and taken pixel for pixel when it is 72x14.
TEST_F(ConvertLogo, OneBitPicturesLargerThan72x14AreFittedAndComeBackWhole) {
  const PictureRows rows = pattern_rows();
  const Bitmap twice = enlarged(rows, 2);
  std::vector<std::uint8_t> png;
  std::string error;
  ASSERT_TRUE(png_bytes(bitmap_from_rows(rows), 2, png, error)) << error;
  write_bytes(file("twice.png"), png);
  write_bytes(file("twice.ngg"), text_bitmap(twice));
  write_bytes(file("twice.bmp"), bmp_bytes(twice));
  std::vector<std::uint8_t> cut = bmp_bytes(bitmap_from_rows(rows));
  cut.pop_back();
  write_bytes(file("cut.bmp"), cut);
  const auto top_down = image_test::make_bmp(
      {.width = 72, .height = -14, .bits = 1, .palette = {{255, 255, 255, 255}, {0, 0, 0, 255}},
       .pixels = image_test::bmp_rows(72, 14, 1, true, [&](int x, int y) { return picture_pixel(rows, x, y) ? 1u : 0u; })});
  write_bytes(file("topdown.bmp"), top_down);
  for (const char* name : {"twice.png", "twice.ngg", "twice.bmp", "cut.bmp", "topdown.bmp"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = convert({file(name), file("out.ngg"), "--force"});
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_EQ(bytes_of(file("out.ngg")), ngg_bytes(rows));
  }
}

// Each option word reaches the library as what it names: convert writes
// exactly what picture_to_bitmap makes with those options, and with none
// given the defaults (contain, Floyd-Steinberg, Otsu's threshold).
TEST_F(ConvertLogo, OptionsAndDefaultsReachTheImageLibrary) {
  const auto photo = image_test::make_jpeg({.width = 400, .height = 300, .pixel = [](int x, int y) {
                                              const auto v = static_cast<std::uint8_t>((x * 255 / 399 * 2 + y * 255 / 299) / 3);
                                              return Rgba{v, static_cast<std::uint8_t>(v / 2), static_cast<std::uint8_t>(255 - v), 255};
                                            }});
  const auto logo = image_test::make_png({.width = 120, .height = 40, .colour_type = PNG_COLOR_TYPE_RGBA,
                                          .pixel = [](int x, int y) {
                                            if (x > 10 && x < 50 && y > 5 && y < 35) return Rgba{220, 30, 30, 255};
                                            if (x > 60 && x < 110 && y > 10 && y < 30) return Rgba{20, 40, 200, 160};
                                            return Rgba{0, 0, 0, 0};
                                          }});
  write_bytes(file("photo.jpg"), photo);
  write_bytes(file("logo.png"), logo);
  using image::Dither;
  using image::FitMode;
  struct Case {
    std::vector<std::string> options;
    image::PictureOptions want;
  };
  auto options = [](FitMode fit, Dither dither, int threshold, bool invert, image::Region region = {}) {
    image::PictureOptions o;
    o.region = region;
    o.fit.mode = fit;
    o.tone = {dither, threshold, invert};
    return o;
  };
  const int automatic = image::kAutoThreshold;
  const Case cases[] = {
      {{}, image::PictureOptions{}},
      {{}, options(FitMode::Contain, Dither::Floyd, automatic, false)},
      {{"--fit", "cover"}, options(FitMode::Cover, Dither::Floyd, automatic, false)},
      {{"--fit=stretch"}, options(FitMode::Stretch, Dither::Floyd, automatic, false)},
      {{"--fit", "contain", "--dither", "atkinson"}, options(FitMode::Contain, Dither::Atkinson, automatic, false)},
      {{"--dither", "ordered"}, options(FitMode::Contain, Dither::Ordered, automatic, false)},
      {{"--dither", "none"}, options(FitMode::Contain, Dither::None, automatic, false)},
      {{"--dither", "floyd", "--threshold", "90"}, options(FitMode::Contain, Dither::Floyd, 90, false)},
      {{"--threshold", "auto", "--dither", "none"}, options(FitMode::Contain, Dither::None, automatic, false)},
      {{"--invert"}, options(FitMode::Contain, Dither::Floyd, automatic, true)},
      {{"--at", "10,20"}, options(FitMode::Contain, Dither::Floyd, automatic, false, {10, 20, 72, 14})},
      {{"--size", "100x30"}, options(FitMode::Contain, Dither::Floyd, automatic, false, {0, 0, 100, 30})},
      {{"--at", "5,8", "--size", "60X30", "--fit", "stretch", "--dither", "none", "--threshold", "200", "--invert"},
       options(FitMode::Stretch, Dither::None, 200, true, {5, 8, 60, 30})},
  };
  for (const char* name : {"photo.jpg", "logo.png"}) {
    const std::vector<std::uint8_t> bytes = bytes_of(file(name));
    std::vector<PictureRows> seen;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(name) + " " + joined(c.options));
      std::vector<std::string> args = {file(name), file("out.ngg"), "--force"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      const Outcome outcome = convert(args);
      ASSERT_EQ(outcome.status, 0) << outcome.message;
      image::Bitmap want;
      std::string error;
      ASSERT_TRUE(image::picture_to_bitmap(bytes, c.want, want, error)) << error;
      EXPECT_EQ(written("out.ngg"), rows_of(want));
      seen.push_back(written("out.ngg"));
    }
    // The options make a difference to these pictures, so the cases can
    // tell one from another.
    for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[0]) << joined(cases[i].options);
  }
}

// A one-bit picture given a tone or fit option goes through the library
// too: its own pixels light and dark, so only what the option does changes.
TEST_F(ConvertLogo, AOneBitPictureWithToneOrFitOptionsIsFittedToo) {
  const PictureRows rows = pattern_rows();
  write_bytes(file("p.ngg"), ngg_bytes(rows));
  PictureRows quarter{};  // the 36x7 region at 0,0, twice as large
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) set_picture_pixel(quarter, x, y, picture_pixel(rows, x / 2, y / 2));
  struct Case {
    std::vector<std::string> options;
    PictureRows want;
  };
  const Case cases[] = {
      {{"--invert"}, inverted(rows)},
      {{"--dither", "none"}, rows},
      {{"--dither", "ordered", "--threshold", "128"}, rows},
      {{"--size", "36x7"}, quarter},
      {{"--size", "36x7", "--invert", "--fit", "stretch"}, inverted(quarter)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.options));
    std::vector<std::string> args = {file("p.ngg"), file("out.ngg"), "--force"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome outcome = convert(args);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    EXPECT_EQ(written("out.ngg"), c.want);
  }
}

// Text: the default font (Terminus) at the largest size that fits, centred;
// --font and --text-size as named; --invert; any OUT, a .nol with its
// network.
TEST_F(ConvertLogo, TextIsRenderedAsTheOptionsSay) {
  struct Case {
    std::vector<std::string> args;
    image::TextOptions want;
    bool invert;
  };
  const Case cases[] = {
      {{"--text", "ACME GSM"}, {}, false},
      {{"--text", "ACME GSM", "--invert"}, {}, true},
      {{"--text", "Hello", "--font", "DejaVu Sans"}, {"DejaVu Sans", 0}, false},
      {{"--text", "Hello", "--font", "DejaVu Sans", "--text-size", "9"}, {"DejaVu Sans", 9}, false},
      {{"--text=Nokia", "--text-size=12"}, {"", 12}, false},
  };
  std::vector<PictureRows> seen;
  std::vector<std::string> families;
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {file("out.ngg"), "--force"});
    const Outcome outcome = convert(args);
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    image::RenderedText want;
    std::string error;
    const std::string text = c.args[0].rfind("--text=", 0) == 0 ? c.args[0].substr(7) : c.args[1];
    ASSERT_TRUE(image::render_text(text, c.want, want, error)) << error;
    const PictureRows rows = rows_of(want.bitmap);
    EXPECT_EQ(written("out.ngg"), c.invert ? inverted(rows) : rows);
    EXPECT_GT(dark_pixels(rows), 20) << "the text has ink";
    seen.push_back(written("out.ngg"));
    families.push_back(want.family);
  }
  EXPECT_EQ(families[0], "Terminus") << "the default font: fonts-terminus-otb (tools/install-deps.sh)";
  EXPECT_NE(seen[2], seen[3]) << "--text-size 9 is not the largest size that fits";
  // The default: Terminus, the ink centred (an odd pixel left over goes right).
  const PictureRows acme = seen[0];
  int left = 72, right = -1;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x)
      if (picture_pixel(acme, x, y)) left = std::min(left, x), right = std::max(right, x);
  EXPECT_LE(std::abs(left - (71 - right)), 1) << left << " .. " << right;

  ASSERT_EQ(convert({"--text", "ACME GSM", file("out.nol"), "--network", "262-1"}).status, 0);
  EXPECT_EQ(bytes_of(file("out.nol")), nol_bytes(acme, 262, 1));
}

// One bad command line each: the message, status 2, nothing written.
TEST_F(ConvertLogo, BadOptionsAndTextThatFitsNowhereAreRefused) {
  write_bytes(file("p.ngg"), ngg_bytes(pattern_rows()));
  write_bytes(file("logo.png"), image_test::make_png({.width = 90, .height = 30, .pixel = [](int x, int) {
                                                         return Rgba{static_cast<std::uint8_t>(x * 2), 90, 40, 255};
                                                       }}));
  write_bytes(file("BANK.14"), std::vector<std::uint8_t>(2268));
  const std::string p = file("p.ngg"), png = file("logo.png"), out = file("out.ngg");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{p, out, "--fit", "squash"}, "--fit wants contain, cover or stretch, not 'squash'"},
      {{p, out, "--dither", "blue"}, "--dither wants floyd, atkinson, ordered or none, not 'blue'"},
      {{p, out, "--threshold", "256"}, "--threshold wants auto or 0 .. 255, not '256'"},
      {{p, out, "--threshold", "-1"}, "--threshold wants auto or 0 .. 255, not '-1'"},
      {{p, out, "--threshold", "half"}, "--threshold wants auto or 0 .. 255, not 'half'"},
      {{p, out, "--size", "0x5"}, "--size wants WxH (1 .. 16384 each), not '0x5'"},
      {{p, out, "--size", "10"}, "--size wants WxH (1 .. 16384 each), not '10'"},
      {{p, out, "--size", "16385x2"}, "--size wants WxH (1 .. 16384 each), not '16385x2'"},
      {{p, out, "--invert=yes"}, "option --invert takes no value"},
      {{p, out, "--font", "Terminus"}, "--font is for --text"},
      {{p, out, "--text-size", "12"}, "--text-size is for --text"},
      {{p, out, "--text", "ACME"}, "--text makes the picture: give OUT alone (vekpaint convert --help)"},
      {{"--text", "ACME"}, "--text makes the picture: give OUT alone (vekpaint convert --help)"},
      {{"--text", "ACME", out, "--at", "1,1"}, "--at is for a picture read, not --text"},
      {{"--text", "ACME", out, "--dither", "none"}, "--dither is for a picture read, not --text"},
      {{"--text", "ACME", out, "--fit", "cover"}, "--fit is for a picture read, not --text"},
      {{"--text", "ACME", out, "--text-size", "0"}, "--text-size wants 1 .. 255 (pixels), not '0'"},
      {{"--text", "ACME", out, "--text-size", "256"}, "--text-size wants 1 .. 255 (pixels), not '256'"},
      {{"--text", "", out}, "option --text needs a value"},
      {{"--text", "ACME GSM INTERNATIONAL LIMITED", out}, "the text does not fit in 72x14 at any size"},
      {{"--text", "ACME GSM", out, "--text-size", "32"}, "the text does not fit in 72x14 at 32 pixels"},
      {{"--text", "A\tB", out}, "the text has a control character (U+0009); it must be one line"},
      {{"--text", "ACME", out, "--font", file("none.ttf")}, "no font file " + file("none.ttf")},
      {{png, out, "--at", "50,20"}, "'" + png + "': the region 50,20 72x14 reaches past the 90x30 picture"},
      {{p, out, "--at", "10,0", "--size", "72x14"}, "'" + p + "': the region 10,0 72x14 reaches past the 72x14 picture"},
      {{p, out, "--thumbnail", "0"}, "--thumbnail wants 1 .. 4096 (pixels), not '0'"},
      {{p, out, "--thumbnail", "128", "--scale", "2"}, "--thumbnail picks the scale itself: not with --scale"},
      {{p, file("BANK.14") + ":A", "--thumbnail", "128"}, "--thumbnail writes a PNG file, not a bank slot"},
      {{p, file("thumb"), "--thumbnail", "128", "--network", "262-1"}, "--network is for a .nol written"},
  };
  const std::vector<std::string> before = listing(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const Outcome outcome = convert(c.args);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.message, "vekpaint convert: " + c.message + "\n");
    EXPECT_EQ(listing(dir.path()), before);
  }
  EXPECT_EQ(bytes_of(file("BANK.14")), std::vector<std::uint8_t>(2268));
}

// --thumbnail: a PNG whatever OUT is called (a file manager's temporary
// name, which it may have made already), at the largest whole scale that
// keeps it at most S pixels wide, at least 1, at most 32.
TEST_F(ConvertLogo, ThumbnailIsAPngAtTheLargestScaleThatFits) {
  const PictureRows rows = pattern_rows();
  write_bytes(file("p.ngg"), ngg_bytes(rows));
  struct Case {
    int size, scale;
  };
  for (const Case c : {Case{1, 1}, Case{143, 1}, Case{144, 2}, Case{256, 3}, Case{512, 7}, Case{4096, 32}}) {
    SCOPED_TRACE(c.size);
    host_test::write_text(file("thumb"), "");
    const Outcome outcome = convert({file("p.ngg"), file("thumb"), "--thumbnail", std::to_string(c.size), "--force"});
    ASSERT_EQ(outcome.status, 0) << outcome.message;
    std::vector<std::uint8_t> want;
    std::string error;
    ASSERT_TRUE(png_bytes(bitmap_from_rows(rows), c.scale, want, error)) << error;
    EXPECT_EQ(bytes_of(file("thumb")), want);
    image::Image png;
    ASSERT_TRUE(image::decode_image(bytes_of(file("thumb")), png, error)) << error;
    EXPECT_EQ(png.width, 72 * c.scale);
    EXPECT_EQ(png.height, 14 * c.scale);
  }
}

}  // namespace
}  // namespace host
