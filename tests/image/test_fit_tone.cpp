// Fitting (area averages in linear light, contain / cover / stretch, the
// region) and toning to one bit (threshold, Otsu, the dithers, invert), on
// pictures made directly as records.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "image/fit.h"
#include "image/options.h"
#include "image/tone.h"
#include "image_fixtures.h"

namespace image_test {
namespace {

using image::Dither;
using image::FitMode;

image::Image picture(int w, int h, const std::function<int(int, int)>& level) {
  image::Image im;
  im.width = im.source_width = w;
  im.height = im.source_height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) im.grey.push_back(static_cast<std::uint8_t>(level(x, y)));
  return im;
}
int noise(int x, int y) { return static_cast<int>((static_cast<unsigned>(x) * 2654435761u ^ static_cast<unsigned>(y) * 40503u) >> 7) % 256; }

image::Fitted fit(const image::Image& im, FitMode mode, image::Region region = {}, int w = 72, int h = 14) {
  image::Fitted out;
  std::string error;
  EXPECT_TRUE(image::fit_image(im, region, {mode, w, h}, out, error)) << error;
  return out;
}

double mean(const std::vector<float>& v) {
  double s = 0;
  for (const float f : v) s += f;
  return s / static_cast<double>(v.size());
}

// A fitted picture of flat light.
image::Fitted flat(int w, int h, float light) {
  image::Fitted f;
  f.width = w;
  f.height = h;
  f.picture = {0, 0, w, h};
  f.light.assign(static_cast<std::size_t>(w * h), light);
  return f;
}

constexpr Dither kDithers[] = {Dither::Floyd, Dither::Atkinson, Dither::Ordered, Dither::None};
constexpr FitMode kFits[] = {FitMode::Contain, FitMode::Cover, FitMode::Stretch};

// Against an independent reckoning: the source enlarged k times by pixel
// repetition, where every target pixel covers whole pixels only, and their
// plain mean.
TEST(ImageFit, EachPixelIsTheMeanLightOfTheAreaItCovers) {
  struct Ratio {
    int w, h, k;  // a w x h source; k makes the covered areas whole
  };
  const Ratio cases[] = {{72, 14, 1}, {144, 28, 1}, {108, 21, 2}, {180, 35, 2}, {36, 7, 2}, {24, 42, 3}};
  for (const Ratio& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const image::Image im = picture(c.w, c.h, noise);
    const image::Fitted f = fit(im, FitMode::Stretch);
    ASSERT_EQ(f.picture.width, 72);
    ASSERT_EQ(f.picture.height, 14);
    const int bw = c.w * c.k / 72, bh = c.h * c.k / 14;  // each target pixel: bw x bh enlarged pixels
    ASSERT_EQ(bw * 72, c.w * c.k);
    ASSERT_EQ(bh * 14, c.h * c.k);
    double worst = 0;
    for (int ty = 0; ty < 14; ++ty) {
      for (int tx = 0; tx < 72; ++tx) {
        double sum = 0;
        for (int y = ty * bh; y < (ty + 1) * bh; ++y)
          for (int x = tx * bw; x < (tx + 1) * bw; ++x) sum += lin(im.at(x / c.k, y / c.k));
        worst = std::max(worst, std::abs(sum / (bw * bh) - f.at(tx, ty)));
      }
    }
    EXPECT_LT(worst, 1e-5);
  }
}

// Whatever the ratio, the picture's light as a whole is kept.
TEST(ImageFit, TheWholeLightIsKeptAtAnyRatio) {
  const std::pair<int, int> sizes[] = {{400, 100}, {100, 400}, {73, 15}, {10, 3}, {1000, 7}, {3, 1000}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const image::Image im = picture(w, h, noise);
    double source = 0;
    for (const auto g : im.grey) source += lin(g);
    source /= static_cast<double>(im.grey.size());
    for (const FitMode mode : {FitMode::Contain, FitMode::Stretch}) EXPECT_NEAR(mean(fit(im, mode).light), source, 1e-4);
  }
}

TEST(ImageFit, ContainCentresThePictureWithWhiteMargins) {
  struct Place {
    int w, h;
    image::Placement at;
  };
  const Place cases[] = {
      {400, 100, {8, 0, 56, 14}}, {100, 400, {34, 0, 4, 14}}, {720, 70, {0, 3, 72, 7}}, {72, 14, {0, 0, 72, 14}},
      {10, 2, {1, 0, 70, 14}},    {1, 1, {29, 0, 14, 14}},    {5000, 10, {0, 6, 72, 1}},
  };
  for (const Place& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const image::Fitted f = fit(picture(c.w, c.h, [](int, int) { return 0; }), FitMode::Contain);
    EXPECT_EQ(f.picture.x, c.at.x);
    EXPECT_EQ(f.picture.y, c.at.y);
    EXPECT_EQ(f.picture.width, c.at.width);
    EXPECT_EQ(f.picture.height, c.at.height);
    for (const Dither d : kDithers) {
      for (const bool invert : {false, true}) {
        const image::Bitmap b = image::tone(f, {d, image::kAutoThreshold, invert});
        ASSERT_EQ(b.width, 72);
        ASSERT_EQ(b.height, 14);
        for (int y = 0; y < 14; ++y)
          for (int x = 0; x < 72; ++x) {
            const bool inside = x >= c.at.x && x < c.at.x + c.at.width && y >= c.at.y && y < c.at.y + c.at.height;
            ASSERT_EQ(b.at(x, y), inside && !invert) << x << "," << y << " dither " << static_cast<int>(d);
          }
      }
    }
  }
}

// Cover keeps the middle: sources black only where cover cuts them off.
TEST(ImageFit, CoverCutsOffTheOverhangEvenly) {
  // 400x100 into 72x14: 400x77.8 of it is kept, 11.1 rows off each edge.
  const image::Image wide = picture(400, 100, [](int, int y) { return y < 11 || y >= 89 ? 0 : 255; });
  // 100x400: 100x19.4 kept in the middle.
  const image::Image tall = picture(100, 400, [](int, int y) { return y < 190 || y >= 210 ? 0 : 255; });
  for (const image::Image* im : {&wide, &tall}) {
    const image::Fitted cover = fit(*im, FitMode::Cover);
    EXPECT_EQ(cover.picture.width, 72);
    EXPECT_EQ(cover.picture.height, 14);
    for (const Dither d : kDithers) {
      EXPECT_EQ(dark_share(image::tone(cover, {d})), 0.0) << static_cast<int>(d);
      // The others show the black.
      EXPECT_GT(dark_share(image::tone(fit(*im, FitMode::Stretch), {d})), 0.05) << static_cast<int>(d);
    }
  }
}

TEST(ImageFit, TheRegionIsCutOutBeforeFitting) {
  const image::Image im = picture(200, 100, [](int x, int) { return x < 100 ? 0 : 255; });
  struct Cut {
    image::Region region;
    double dark;  // share of the result
  };
  const Cut cuts[] = {{{100, 0, 100, 100}, 0.0}, {{0, 0, 100, 100}, 1.0}, {{50, 20, 100, 50}, 0.5}, {{}, 0.5}};
  for (const Cut& c : cuts) {
    const image::Bitmap b = image::tone(fit(im, FitMode::Stretch, c.region), {Dither::None});
    EXPECT_NEAR(dark_share(b), c.dark, 1.0 / 72) << c.region.x;
  }
  struct Bad {
    image::Region region;
    std::string message;
  };
  const Bad bad[] = {
      {{-1, 0, 10, 10}, "the region -1,0 10x10 lies outside the 200x100 picture"},
      {{190, 0, 20, 10}, "the region 190,0 20x10 reaches past the 200x100 picture"},
      {{200, 0, 1, 1}, "the region 200,0 1x1 lies outside the 200x100 picture"},
      {{0, 95, 10, 10}, "the region 0,95 10x10 reaches past the 200x100 picture"},
      {{INT_MAX, 0, INT_MAX, 1}, "lies outside the 200x100 picture"},
      {{1, 1, INT_MAX, INT_MAX}, "reaches past the 200x100 picture"},
  };
  for (const Bad& c : bad) {
    image::Fitted out;
    std::string error;
    EXPECT_FALSE(image::fit_image(im, c.region, {}, out, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  for (const auto& [w, h] : {std::pair{0, 14}, {72, 0}, {5000, 14}, {-72, 14}}) {
    image::Fitted out;
    std::string error;
    EXPECT_FALSE(image::fit_image(im, {}, {FitMode::Contain, w, h}, out, error));
    EXPECT_NE(error.find("is out of range"), std::string::npos) << error;
  }
}

// Otsu's split falls between the two groups of levels a bimodal picture has,
// whatever their sizes.
TEST(ImageTone, OtsuSplitsBetweenTheModes) {
  struct Modes {
    int dark, light;
    int dark_share_percent;
    int spread;  // levels either side of each mode
  };
  const Modes cases[] = {{20, 200, 50, 0}, {60, 90, 10, 0}, {100, 250, 90, 0}, {30, 220, 30, 10}, {0, 255, 2, 0}};
  for (const Modes& c : cases) {
    std::vector<float> light;
    for (int i = 0; i < 1000; ++i) {
      const int base = i % 100 < c.dark_share_percent ? c.dark : c.light;
      const int level = std::clamp(base + (c.spread ? i % (2 * c.spread + 1) - c.spread : 0), 0, 255);
      light.push_back(static_cast<float>(lin(level)));
    }
    const int t = image::otsu_threshold(light);
    EXPECT_GT(t, std::min(255, c.dark + c.spread)) << c.dark << "/" << c.light;
    EXPECT_LE(t, std::max(0, c.light - c.spread)) << c.dark << "/" << c.light;
  }
  EXPECT_EQ(image::otsu_threshold(std::vector<float>(50, 0.3f)), 128);
}

// Without dithering a pixel is dark exactly when its level is below the
// threshold.
TEST(ImageTone, ThresholdSplitsLevelsBelowFromTheRest) {
  image::Fitted ramp = flat(256, 1, 0);
  for (int i = 0; i < 256; ++i) ramp.light[static_cast<std::size_t>(i)] = static_cast<float>(lin(i));
  for (const int t : {0, 1, 128, 200, 255}) {
    const image::Bitmap b = image::tone(ramp, {Dither::None, t});
    for (int i = 0; i < 256; ++i) ASSERT_EQ(b.at(i, 0), i < t) << "level " << i << " threshold " << t;
  }
}

// The share of dark pixels of a flat area follows its darkness: closely
// for Floyd-Steinberg and ordered at the threshold of half the light (188),
// where the quantiser splits evenly; Floyd-Steinberg at other splits
// (auto: 128 for a flat area) a little less closely, as the error first
// has to build up; Atkinson, which lets a quarter of the error go, in the
// middle greys.
TEST(ImageTone, DitheredGreysGiveTheirShareOfDarkPixels) {
  struct Grey {
    Dither dither;
    int threshold;
    double tolerance;
    std::vector<float> lights;
  };
  const std::vector<float> all = {0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.95f};
  const Grey cases[] = {
      {Dither::Floyd, 188, 0.015, all},
      {Dither::Ordered, 188, 1.0 / 64, all},
      {Dither::Floyd, image::kAutoThreshold, 0.035, all},
      {Dither::Floyd, 40, 0.04, all},
      {Dither::Atkinson, 188, 0.05, {0.4f, 0.5f, 0.6f}},
  };
  for (const Grey& c : cases) {
    for (const float v : c.lights) {
      const image::Bitmap b = image::tone(flat(72, 14, v), {c.dither, c.threshold});
      EXPECT_NEAR(dark_share(b), 1 - v, c.tolerance)
          << "dither " << static_cast<int>(c.dither) << " threshold " << c.threshold << " light " << v;
    }
  }
  // An area exactly at the threshold is half dark in the ordered pattern.
  const float at_128 = static_cast<float>(lin(127.5));
  EXPECT_EQ(dark_share(image::tone(flat(64, 16, at_128), {Dither::Ordered, 128})), 0.5);
}

TEST(ImageTone, BlackStaysBlackAndWhiteWhite) {
  for (const Dither d : kDithers) {
    for (const int t : {image::kAutoThreshold, 1, 128, 255}) {
      EXPECT_EQ(dark_share(image::tone(flat(72, 14, 0.0f), {d, t})), 1.0) << static_cast<int>(d) << " " << t;
      EXPECT_EQ(dark_share(image::tone(flat(72, 14, 1.0f), {d, t})), 0.0) << static_cast<int>(d) << " " << t;
    }
  }
}

TEST(ImageTone, InvertSwapsThePicturesPixelsOnly) {
  const image::Fitted f = fit(picture(300, 100, noise), FitMode::Contain);  // 42x14 at 15
  ASSERT_EQ(f.picture.x, 15);
  for (const Dither d : kDithers) {
    const image::Bitmap plain = image::tone(f, {d}), inverted = image::tone(f, {d, image::kAutoThreshold, true});
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 72; ++x) {
        const bool inside = x >= 15 && x < 57;
        ASSERT_EQ(inverted.at(x, y), inside ? !plain.at(x, y) : false) << x << "," << y;
      }
  }
}

TEST(ImageOptions, WordsAndNumbers) {
  FitMode fit = FitMode::Stretch;
  EXPECT_TRUE(image::parse_fit_mode("contain", fit));
  EXPECT_EQ(fit, FitMode::Contain);
  EXPECT_TRUE(image::parse_fit_mode("cover", fit));
  EXPECT_EQ(fit, FitMode::Cover);
  EXPECT_FALSE(image::parse_fit_mode("Cover", fit));
  EXPECT_EQ(fit, FitMode::Cover);
  Dither d = Dither::None;
  for (const auto& [word, want] : {std::pair{"floyd", Dither::Floyd}, {"atkinson", Dither::Atkinson},
                                   {"ordered", Dither::Ordered}, {"none", Dither::None}}) {
    EXPECT_TRUE(image::parse_dither(word, d));
    EXPECT_EQ(d, want);
  }
  EXPECT_FALSE(image::parse_dither("bayer", d));
  struct Number {
    const char* text;
    bool ok;
    int value;
  };
  for (const Number& n : {Number{"auto", true, image::kAutoThreshold}, {"0", true, 0}, {"255", true, 255},
                          {"256", false, 0}, {"-1", false, 0}, {"+5", false, 0}, {"12a", false, 0}, {"", false, 0}}) {
    int t = 77;
    EXPECT_EQ(image::parse_threshold(n.text, t), n.ok) << n.text;
    EXPECT_EQ(t, n.ok ? n.value : 77) << n.text;
  }
  struct Size {
    const char* text;
    bool ok;
    int w, h;
  };
  for (const Size& s : {Size{"72x14", true, 72, 14}, {"1X1", true, 1, 1}, {"4096x4096", true, 4096, 4096},
                        {"0x14", false, 0, 0}, {"72x", false, 0, 0}, {"x14", false, 0, 0}, {"72*14", false, 0, 0},
                        {"4097x1", false, 0, 0}, {"72x14x1", false, 0, 0}, {"-1x5", false, 0, 0}}) {
    int w = 5, h = 6;
    EXPECT_EQ(image::parse_size(s.text, w, h), s.ok) << s.text;
    EXPECT_EQ(w, s.ok ? s.w : 5) << s.text;
    EXPECT_EQ(h, s.ok ? s.h : 6) << s.text;
  }
}

}  // namespace
}  // namespace image_test
