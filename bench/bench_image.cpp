// Pictures and text to 72x14 logos.
//
// Target: a 4000x3000 JPEG photo decoded, fitted and dithered to 72x14 in
// under 100 ms (BM_ImageJpegToLogo). The counters give the decoded picture
// (the JPEG decoded reduced, at 1/8) and its memory; the process's peak
// memory comes from /usr/bin/time -v on a run of that benchmark alone.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/decoders.h"
#include "image/image_fixtures.h"
#include "image/picture.h"
#include "image/text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A photo-like picture: smooth colour gradients with fine texture on top,
// which JPEG and PNG both have to keep.
void photo_row(int y, int w, int h, std::uint8_t* rgb) {
  for (int x = 0; x < w; ++x) {
    const double u = static_cast<double>(x) / w, v = static_cast<double>(y) / h;
    const double texture = 20 * std::sin(x * 0.05) * std::cos(y * 0.07);
    rgb[3 * x] = static_cast<std::uint8_t>(std::clamp(255 * u + texture, 0.0, 255.0));
    rgb[3 * x + 1] = static_cast<std::uint8_t>(std::clamp(255 * (0.6 * u + 0.4 * v) - texture, 0.0, 255.0));
    rgb[3 * x + 2] = static_cast<std::uint8_t>(std::clamp(200 * (1 - v) + texture, 0.0, 255.0));
  }
}

const Bytes& photo_jpeg(bool progressive) {
  static Bytes files[2];
  Bytes& out = files[progressive ? 1 : 0];
  if (!out.empty()) return out;
  constexpr int w = 4000, h = 3000;
  image_test::JpegRecipe photo;
  photo.width = w;
  photo.height = h;
  photo.quality = 90;
  photo.progressive = progressive;
  std::vector<std::uint8_t> row(3 * w);
  int row_y = -1;
  photo.pixel = [&](int x, int y) {
    if (y != row_y) photo_row(row_y = y, w, h, row.data());
    return image_test::Rgba{row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
  };
  out = image_test::make_jpeg(photo);
  return out;
}

const Bytes& photo_png() {
  static Bytes out;
  if (!out.empty()) return out;
  constexpr int w = 4000, h = 3000;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = w;
  png.height = h;
  png.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(3) * w * h);
  for (int y = 0; y < h; ++y) photo_row(y, w, h, rgb.data() + static_cast<std::size_t>(3) * w * y);
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&png, nullptr, &size, 0, rgb.data(), 0, nullptr);
  out.resize(size);
  png_image_write_to_memory(&png, out.data(), &size, 0, rgb.data(), 0, nullptr);
  out.resize(size);
  png_image_free(&png);
  return out;
}

void report_decoded(benchmark::State& state, const Bytes& file, const image::PictureOptions& options) {
  image::Image decoded;
  std::string error;
  if (!image::decode_image(file, decoded, error, image::decode_hint(options))) state.SkipWithError(error.c_str());
  state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
  state.counters["decoded_w"] = decoded.width;
  state.counters["decoded_h"] = decoded.height;
  state.counters["decoded_MB"] = static_cast<double>(decoded.grey.size()) / 1e6;
}

void to_logo(benchmark::State& state, const Bytes& file, const image::PictureOptions& options) {
  report_decoded(state, file, options);
  for (auto _ : state) {
    image::Bitmap logo;
    std::string error;
    if (!image::picture_to_bitmap(file, options, logo, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(logo.pixels.data());
  }
}

// The target: decode (reduced), contain, Floyd-Steinberg with Otsu's split.
void BM_ImageJpegToLogo(benchmark::State& state) { to_logo(state, photo_jpeg(false), {}); }
BENCHMARK(BM_ImageJpegToLogo)->Unit(benchmark::kMillisecond);

void BM_ImageProgressiveJpegToLogo(benchmark::State& state) { to_logo(state, photo_jpeg(true), {}); }
BENCHMARK(BM_ImageProgressiveJpegToLogo)->Unit(benchmark::kMillisecond);

// A 72x14 region at full resolution: no reduction possible.
void BM_ImageJpegRegionToLogo(benchmark::State& state) {
  image::PictureOptions options;
  options.region = {1964, 1493, 72, 14};
  to_logo(state, photo_jpeg(false), options);
}
BENCHMARK(BM_ImageJpegRegionToLogo)->Unit(benchmark::kMillisecond);

// The same photo as PNG, which has no reduced decoding.
void BM_ImagePngToLogo(benchmark::State& state) { to_logo(state, photo_png(), {}); }
BENCHMARK(BM_ImagePngToLogo)->Unit(benchmark::kMillisecond);

// Fitting and dithering alone, from the decoded 4000x3000 picture.
void BM_ImageFitAndDither(benchmark::State& state) {
  image::Image decoded;
  std::string error;
  image::decode_image(photo_jpeg(false), decoded, error);
  const auto dither = static_cast<image::Dither>(state.range(0));
  for (auto _ : state) {
    image::Fitted fitted;
    image::fit_image(decoded, {}, {}, fitted, error);
    const image::Bitmap logo = image::tone(fitted, {dither});
    benchmark::DoNotOptimize(logo.pixels.data());
  }
}
BENCHMARK(BM_ImageFitAndDither)
    ->Arg(static_cast<int>(image::Dither::Floyd))
    ->Arg(static_cast<int>(image::Dither::Ordered))
    ->Unit(benchmark::kMillisecond);

// A text logo in the default font at the largest size that fits, and one
// that needs the search through every size of an outline font.
void BM_ImageText(benchmark::State& state, const char* text, const char* font) {
  image::TextOptions options;
  options.font = font;
  for (auto _ : state) {
    image::RenderedText out;
    std::string error;
    if (!image::render_text(text, options, out, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(out.bitmap.pixels.data());
  }
}
BENCHMARK_CAPTURE(BM_ImageText, terminus, "Vekpaint", "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageText, dejavu, "Vekpaint", "DejaVu Sans")->Unit(benchmark::kMillisecond);

}  // namespace
