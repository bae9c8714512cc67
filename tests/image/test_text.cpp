// Text logos: the largest size whose ink fits, centred, one bit a pixel;
// the default font and its fallback; every refusal with its message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "image/text.h"
#include "image_fixtures.h"

// fontconfig 2.14 loses a few patterns while it parses its configuration
// (the <acceptfont> rules of Debian's font packages), once per process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace image_test {
namespace {

struct Box {
  int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1, set = 0;
};
Box ink_of(const image::Bitmap& b) {
  Box box;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.at(x, y)) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        ++box.set;
      }
  return box;
}

image::RenderedText render(const std::string& text, image::TextOptions options = {}) {
  image::RenderedText out;
  std::string error;
  EXPECT_TRUE(image::render_text(text, options, out, error)) << text << ": " << error;
  return out;
}

std::string refusal(const std::string& text, image::TextOptions options = {}) {
  image::RenderedText out;
  std::string error;
  EXPECT_FALSE(image::render_text(text, options, out, error)) << text;
  return error;
}

void expect_centred_inside(const image::RenderedText& r, int w, int h) {
  ASSERT_EQ(r.bitmap.width, w);
  ASSERT_EQ(r.bitmap.height, h);
  const Box box = ink_of(r.bitmap);
  ASSERT_GT(box.set, 0);
  EXPECT_LE(std::abs(box.left - (w - 1 - box.right)), 1) << box.left << ".." << box.right;
  EXPECT_LE(std::abs(box.top - (h - 1 - box.bottom)), 1) << box.top << ".." << box.bottom;
}

// The default font is Terminus at the largest of its sizes that fits: the
// next larger one does not.
TEST(ImageText, FitsCentredInTheLargestTerminusSize) {
  const int strikes[] = {12, 14, 16, 18, 20, 22, 24, 28, 32};
  for (const char* text : {"Hello", "Vekpaint 2.8", "Привет", "OK", "W", "gjpqy"}) {
    SCOPED_TRACE(text);
    const image::RenderedText r = render(text);
    EXPECT_EQ(r.family, "Terminus");
    expect_centred_inside(r, 72, 14);
    const int* at = std::find(std::begin(strikes), std::end(strikes), r.size);
    ASSERT_NE(at, std::end(strikes)) << r.size;
    if (at + 1 != std::end(strikes)) {
      image::TextOptions larger;
      larger.font = "Terminus";
      larger.size = at[1];
      EXPECT_EQ(refusal(text, larger), "the text does not fit in 72x14 at " + std::to_string(at[1]) + " pixels");
    }
  }
}

// An outline font at the largest pixel size that fits; the size asked for
// gives the same picture, one more does not fit; a target of another size.
TEST(ImageText, OutlineFontAtTheLargestSizeOrTheOneAskedFor) {
  for (const char* text : {"Nokia", "Vekpaint", "Ab"}) {
    SCOPED_TRACE(text);
    image::TextOptions options;
    options.font = "DejaVu Sans";
    const image::RenderedText r = render(text, options);
    EXPECT_EQ(r.family, "DejaVu Sans");
    expect_centred_inside(r, 72, 14);
    options.size = r.size;
    EXPECT_EQ(render(text, options).bitmap.pixels, r.bitmap.pixels);
    options.size = r.size + 1;
    EXPECT_EQ(refusal(text, options), "the text does not fit in 72x14 at " + std::to_string(r.size + 1) + " pixels");
    options.size = 9;
    const Box small = ink_of(render(text, options).bitmap);
    EXPECT_LE(small.bottom - small.top + 1, 10);
    options.size = 0;
    options.width = 84;
    options.height = 48;
    const image::RenderedText big = render(text, options);
    expect_centred_inside(big, 84, 48);
    EXPECT_GT(big.size, r.size);
  }
}

// Without a font named, text Terminus cannot show, because it lacks a
// character or fits none of its sizes, comes in the default sans-serif font.
TEST(ImageText, DefaultFontFallsBackToSansSerif) {
  for (const char* text : {"中文", "A much longer text"}) {
    SCOPED_TRACE(text);
    const image::RenderedText r = render(text);
    EXPECT_NE(r.family, "Terminus");
    EXPECT_GE(r.size, image::kMinTextSize);
    expect_centred_inside(r, 72, 14);
  }
}

TEST(ImageText, RefusalsSayWhy) {
  const std::string dir = (std::filesystem::temp_directory_path() / ("vekimage-text-" + std::to_string(::getpid()))).string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/not-a-font.ttf") << "just words";
  struct Refusal {
    std::string text;
    std::string font;
    int size;
    std::string message;
  };
  const Refusal cases[] = {
      {"", "", 0, "the text is empty"},
      {"   ", "", 0, "the text is only blanks"},
      {"two\nlines", "", 0, "the text has a control character (U+000A); it must be one line"},
      {"\xFF", "", 0, "the text is not valid UTF-8"},
      {"\xC0\x80", "", 0, "the text is not valid UTF-8"},
      {"\xED\xA0\x80", "", 0, "the text is not valid UTF-8"},
      {"abc\xE2\x82", "", 0, "the text is not valid UTF-8"},
      {std::string(40, 'W'), "", 0, "the text does not fit in 72x14 at any size"},
      {std::string(300, 'i'), "", 0, "the text does not fit in 72x14 at any size"},
      {"Hello", "No Such Font 123", 0, "no font named 'No Such Font 123' (fontconfig would give"},
      {"Hello", "/nonexistent/x.ttf", 0, "no font file /nonexistent/x.ttf"},
      {"Hello", dir + "/not-a-font.ttf", 0, dir + "/not-a-font.ttf is not a font FreeType can read"},
      {"中", "Terminus", 0, "the font Terminus has no character U+4E2D"},
      {"Hello", "Terminus", 13, "the font Terminus has only the sizes 12, 14, 16, 18, 20, 22, 24, 28, 32 (pixels)"},
      {"Hello", "", -1, "the text size -1 is out of range"},
  };
  for (const Refusal& c : cases) {
    image::TextOptions options;
    options.font = c.font;
    options.size = c.size;
    const std::string error = refusal(c.text, options);
    EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.text;
  }
  std::filesystem::remove_all(dir);
}

TEST(ImageText, FontNamesAndPaths) {
  image::FontFile f;
  std::string error;
  ASSERT_TRUE(image::find_font("monospace", f, error)) << error;  // a generic name takes what it gets
  EXPECT_FALSE(f.path.empty());
  ASSERT_TRUE(image::find_font("dejavusans", f, error)) << error;  // compared without case or blanks
  EXPECT_EQ(f.family, "DejaVu Sans");
  const std::string path = f.path;
  ASSERT_TRUE(image::find_font(path, f, error)) << error;
  EXPECT_EQ(f.path, path);
  image::TextOptions options;
  options.font = path;
  EXPECT_EQ(render("Hi", options).family, "DejaVu Sans");
}

}  // namespace
}  // namespace image_test
