// Picture files to logos, every step at once, as a person would judge the
// result: a photo-like gradient, a colour logo with alpha, a 4000x3000 JPEG
// and an animated GIF, through every fit and every dither. The result is
// 72x14 exactly, a contain margin is white, the share of dark pixels follows
// how dark the source is, and an edge stays an edge in its place.
#include <gtest/gtest.h>

#include <cmath>

#include "image/picture.h"
#include "image_fixtures.h"

namespace image_test {
namespace {

using image::Dither;
using image::FitMode;

constexpr Dither kDithers[] = {Dither::Floyd, Dither::Atkinson, Dither::Ordered, Dither::None};
constexpr FitMode kFits[] = {FitMode::Contain, FitMode::Cover, FitMode::Stretch};

struct Source {
  std::string name;
  int width, height;
  PixelFn pixel;  // what the file holds (JPEG: about)
  Bytes bytes;
  bool half_and_half;  // black left of the middle, white right of it
};

Rgba gradient(int x, int y) {
  const double u = x / 639.0, v = y / 479.0;
  return Rgba{static_cast<std::uint8_t>(255 * u), static_cast<std::uint8_t>(255 * (0.7 * u + 0.3 * v)),
              static_cast<std::uint8_t>(255 * 0.5 * (1 - v))};
}

// Dark blue disc and two dark red bars on a transparent ground (whose
// colour, black, shows only if alpha were ignored); soft edges.
Rgba logo(int x, int y) {
  const double d = std::hypot(x - 40.0, y - 40.0);
  if (d < 31) return Rgba{0, 0, 110, static_cast<std::uint8_t>(std::clamp(31 - d, 0.0, 1.0) * 255)};
  if (x >= 90 && x < 280 && ((y >= 20 && y < 35) || (y >= 45 && y < 60))) return Rgba{110, 0, 0, 255};
  return Rgba{0, 0, 0, 0};
}

Rgba halves(int x, int y, int w) {
  (void)y;
  return x < w / 2 ? Rgba{0, 0, 0} : Rgba{255, 255, 255};
}

const std::vector<Source>& sources() {
  static const std::vector<Source> all = [] {
    std::vector<Source> s;
    {
      PngRecipe p{640, 480, PNG_COLOR_TYPE_RGB, 8};
      p.pixel = gradient;
      s.push_back({"gradient png", 640, 480, gradient, make_png(p), false});
    }
    {
      PngRecipe p{300, 80, PNG_COLOR_TYPE_RGBA, 8};
      p.pixel = logo;
      s.push_back({"logo png with alpha", 300, 80, logo, make_png(p), false});
    }
    {
      auto px = [](int x, int y) { return halves(x, y, 4000); };
      JpegRecipe j{4000, 3000, 3, 90};
      j.pixel = px;
      s.push_back({"4000x3000 jpeg", 4000, 3000, px, make_jpeg(j), true});
    }
    {
      // Frame 1 black left, white right; frame 2 the other way round.
      auto px = [](int x, int y) { return halves(x, y, 200); };
      GifRecipe g{200, 50, {{0, 0, 0}, {255, 255, 255}}};
      for (const bool second : {false, true}) {
        GifFrame f{0, 0, 200, 50};
        f.index = [second](int x, int) { return (x < 100) == second ? 1 : 0; };
        g.frames.push_back(f);
      }
      s.push_back({"animated gif", 200, 50, px, make_gif(g), true});
    }
    return s;
  }();
  return all;
}

// What the fit shows of a w x h source in 72x14: the source window (x, y,
// width, height) and where it lands.
struct View {
  double x, y, w, h;
  image::Placement at;
};

View view_of(int w, int h, FitMode mode) {
  if (mode == FitMode::Stretch) return {0, 0, double(w), double(h), {0, 0, 72, 14}};
  const double sc = mode == FitMode::Contain ? std::min(72.0 / w, 14.0 / h) : std::max(72.0 / w, 14.0 / h);
  if (mode == FitMode::Cover) {
    const double kw = 72 / sc, kh = 14 / sc;
    return {(w - kw) / 2, (h - kh) / 2, kw, kh, {0, 0, 72, 14}};
  }
  const int pw = std::max(1, static_cast<int>(std::lround(w * sc))), ph = std::max(1, static_cast<int>(std::lround(h * sc)));
  return {0, 0, double(w), double(h), {(72 - pw) / 2, (14 - ph) / 2, pw, ph}};
}

// How dark the shown window is, as a share of the whole 72x14: the mean of
// (1 - light) over the source pixels inside it, times the picture's part.
double darkness(const Source& s, const View& v) {
  double sum = 0;
  long n = 0;
  const int step = s.width > 1000 ? 10 : 1;
  for (int y = 0; y < s.height; y += step) {
    if (y + 0.5 < v.y || y + 0.5 > v.y + v.h) continue;
    for (int x = 0; x < s.width; x += step) {
      if (x + 0.5 < v.x || x + 0.5 > v.x + v.w) continue;
      sum += 1 - light_of(s.pixel(x, y));
      ++n;
    }
  }
  return sum / static_cast<double>(n) * v.at.width * v.at.height / (72.0 * 14.0);
}

image::Bitmap logo_of(const Source& s, image::PictureOptions options) {
  image::Bitmap b;
  std::string error;
  EXPECT_TRUE(image::picture_to_bitmap(s.bytes, options, b, error)) << error;
  return b;
}

TEST(ImagePicture, EverySourceFitAndDitherGivesWhatAPersonWouldSee) {
  for (const Source& s : sources()) {
    for (const FitMode fit : kFits) {
      const View v = view_of(s.width, s.height, fit);
      const double want = darkness(s, v);
      for (const Dither dither : kDithers) {
        SCOPED_TRACE(s.name + ", fit " + std::to_string(static_cast<int>(fit)) + ", dither " +
                     std::to_string(static_cast<int>(dither)));
        const image::Bitmap b = logo_of(s, {{}, {fit}, {dither}});
        ASSERT_EQ(b.width, 72);
        ASSERT_EQ(b.height, 14);
        ASSERT_EQ(b.pixels.size(), 72u * 14u);
        // Nothing outside the picture: a contain margin stays white.
        for (int y = 0; y < 14; ++y)
          for (int x = 0; x < 72; ++x) {
            if (x < v.at.x || x >= v.at.x + v.at.width || y < v.at.y || y >= v.at.y + v.at.height) {
              ASSERT_FALSE(b.at(x, y)) << "margin pixel " << x << "," << y;
            }
          }
        // The dark share follows the source's darkness. The gradient's mid
        // greys come out differently by method (Otsu's split moves the
        // threshold and the ordered pattern's middle; Atkinson drops some
        // error): there only Floyd-Steinberg must match it closely.
        // Without dithering, pixels an edge cuts are light when their
        // level is, though they hold some dark: the share may fall short.
        const double share = dark_share(b);
        double tolerance = dither == Dither::None ? 0.08 : 0.05;
        if (s.name == "gradient png") tolerance = dither == Dither::Floyd ? 0.04 : 0.25;
        EXPECT_NEAR(share, want, tolerance);
        if (s.name == "gradient png") {
          // Darker on the left than on the right.
          int left = 0, right = 0;
          for (int y = v.at.y; y < v.at.y + v.at.height; ++y)
            for (int i = 0; i < v.at.width / 3; ++i) {
              left += b.at(v.at.x + i, y);
              right += b.at(v.at.x + v.at.width - 1 - i, y);
            }
          EXPECT_GT(left, right);
        }
        if (s.half_and_half) {
          // The boundary lies at the middle of the picture, within a pixel.
          const int mid = v.at.x + v.at.width / 2;
          for (int y = v.at.y; y < v.at.y + v.at.height; ++y) {
            for (int x = v.at.x; x < v.at.x + v.at.width; ++x) {
              if (x < mid - 1 || x > mid) {
                ASSERT_EQ(b.at(x, y), x < mid) << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
}

// The GIF's second frame, the other way round, plays no part: the result is
// the one a GIF of its first frame alone gives.
TEST(ImagePicture, AnimatedGifShowsItsFirstFrame) {
  const Source& animated = sources()[3];
  GifRecipe g{200, 50, {{0, 0, 0}, {255, 255, 255}}};
  GifFrame f{0, 0, 200, 50};
  f.index = [](int x, int) { return x < 100 ? 0 : 1; };
  g.frames.push_back(f);
  Source first = animated;
  first.bytes = make_gif(g);
  for (const Dither dither : kDithers) {
    const image::Bitmap a = logo_of(animated, {{}, {FitMode::Stretch}, {dither}});
    EXPECT_EQ(a.pixels, logo_of(first, {{}, {FitMode::Stretch}, {dither}}).pixels);
    EXPECT_TRUE(a.at(0, 0));
    EXPECT_FALSE(a.at(71, 0));
  }
}

// Regions are in the file's pixels even when the JPEG is decoded reduced.
TEST(ImagePicture, RegionOfAReducedJpeg) {
  const Source& jpeg = sources()[2];
  struct Cut {
    image::Region region;
    double dark;
  };
  const Cut cuts[] = {{{2000, 0, 2000, 3000}, 0.0},
                      {{0, 0, 1990, 3000}, 1.0},
                      {{1000, 1000, 2000, 1000}, 0.5},
                      {{1964, 1500, 72, 14}, 0.5}};  // a pixel for a pixel, not reduced
  for (const Cut& c : cuts) {
    const image::Bitmap b = logo_of(jpeg, {c.region, {FitMode::Stretch}, {Dither::None}});
    EXPECT_NEAR(dark_share(b), c.dark, 1.0 / 72) << c.region.x << "," << c.region.y;
    if (c.dark != 0.5) continue;
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < 72; ++x) {
        if (x < 35 || x > 36) {
          ASSERT_EQ(b.at(x, y), x < 36) << x << "," << y;
        }
      }
    }
  }
  image::Bitmap b;
  std::string error;
  EXPECT_FALSE(image::picture_to_bitmap(jpeg.bytes, {{3990, 0, 20, 20}, {}, {}}, b, error));
  EXPECT_EQ(error, "the region 3990,0 20x20 reaches past the 4000x3000 picture");
}

}  // namespace
}  // namespace image_test
