// Threshold, Otsu's method and the three dithers, all on linear light.
#include "image/tone.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "image/light.h"

namespace image {

namespace {

// The 8x8 Bayer matrix, ranks 0..63, built by doubling the 1x1 one.
constexpr std::array<std::array<int, 8>, 8> make_bayer() {
  // Each round turns a cell v into 4v, 4v + 2, 4v + 3 and 4v + 1 in the four quadrants. The 2x2
  // matrix is 0 2 over 3 1, and the top row of the 4x4 one is 0 8 2 10. Working in place is
  // possible because v is read before its cell is overwritten and the other three lie outside the
  // part already built.
  std::array<std::array<int, 8>, 8> m{};
  for (int size = 1; size < 8; size *= 2) {
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const int v = 4 * m[y][x];
        m[y][x] = v;
        m[y][x + size] = v + 2;
        m[y + size][x] = v + 3;
        m[y + size][x + size] = v + 1;
      }
    }
  }
  return m;
}
constexpr auto kBayer = make_bayer();

// The light below which a pixel is dark for threshold t: the middle
// between level t - 1 and t, in linear light.
float split_light(int threshold) {
  // Half a level below t keeps rounding in the light values from moving a pixel of exactly level t
  // to the dark side. For t = 128 the split is 127.5 / 255, the middle of the sRGB scale.
  return static_cast<float>(srgb_to_linear((std::clamp(threshold, 0, 255) - 0.5) / 255.0));
}

void threshold_plain(std::span<const float> light, int w, int h, float split, Bitmap& out, Placement at) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.set(at.x + x, at.y + y, light[static_cast<std::size_t>(y * w + x)] < split);
}

// `buf` is taken by value because the errors are added into it; the fitted picture stays
// unchanged.
void floyd_steinberg(std::vector<float> buf, int w, int h, float split, Bitmap& out, Placement at) {
  auto cell = [&](int x, int y) -> float& { return buf[static_cast<std::size_t>(y * w + x)]; };
  for (int y = 0; y < h; ++y) {
    // Odd rows run from right to left, so the errors do not always drift the same way. nx is the
    // next pixel in the running direction and bx the one just passed.
    const bool forward = y % 2 == 0;
    const int dir = forward ? 1 : -1;
    for (int i = 0; i < w; ++i) {
      const int x = forward ? i : w - 1 - i;
      const float old = cell(x, y);
      const bool dark = old < split;
      out.set(at.x + x, at.y + y, dark);
      // The error is the light wanted less the light given: 0.3 shown as light leaves -0.7, of
      // which 7/16 darkens the next pixel. Shares that would fall outside the picture are dropped.
      const float err = old - (dark ? 0.0f : 1.0f);
      const int nx = x + dir, bx = x - dir;
      if (nx >= 0 && nx < w) cell(nx, y) += err * (7.0f / 16);
      if (y + 1 < h) {
        if (bx >= 0 && bx < w) cell(bx, y + 1) += err * (3.0f / 16);
        cell(x, y + 1) += err * (5.0f / 16);
        if (nx >= 0 && nx < w) cell(nx, y + 1) += err * (1.0f / 16);
      }
    }
  }
}

void atkinson(std::vector<float> buf, int w, int h, float split, Bitmap& out, Placement at) {
  auto add = [&](int x, int y, float e) {
    if (x >= 0 && x < w && y < h) buf[static_cast<std::size_t>(y * w + x)] += e;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float old = buf[static_cast<std::size_t>(y * w + x)];
      const bool dark = old < split;
      out.set(at.x + x, at.y + y, dark);
      // Six neighbours get an eighth each, so of a dark pixel's 0.2 only 0.15 is passed on.
      const float e = (old - (dark ? 0.0f : 1.0f)) / 8;
      add(x + 1, y, e);
      add(x + 2, y, e);
      add(x - 1, y + 1, e);
      add(x, y + 1, e);
      add(x + 1, y + 1, e);
      add(x, y + 2, e);
    }
  }
}

void ordered(std::span<const float> light, int w, int h, float split, Bitmap& out, Placement at) {
  const float mid = std::clamp(split, 0.0f, 1.0f);
  std::array<float, 64> level{};
  // Ranks 0 to 31 spread over 0 to mid and ranks 32 to 63 over mid to 1. Light equal to mid is
  // thus below the upper 32 levels only, which makes half of the pixels dark.
  for (int r = 0; r < 64; ++r) {
    const float p = (static_cast<float>(r) + 0.5f) / 64;
    level[static_cast<std::size_t>(r)] = p < 0.5f ? 2 * p * mid : mid + (2 * p - 1) * (1 - mid);
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The pattern is counted from the picture's own corner, so its place in the target does not
      // shift it.
      const float t = level[static_cast<std::size_t>(kBayer[static_cast<std::size_t>(y % 8)][static_cast<std::size_t>(x % 8)])];
      out.set(at.x + x, at.y + y, light[static_cast<std::size_t>(y * w + x)] < t);
    }
  }
}

}  // namespace

int otsu_threshold(std::span<const float> light) {
  std::array<double, 256> hist{};
  for (const float v : light) hist[level_of_linear(v)] += 1;
  const double total = static_cast<double>(light.size());
  double sum_all = 0;
  for (int i = 0; i < 256; ++i) sum_all += i * hist[static_cast<std::size_t>(i)];
  // Between-class variance for a split after level k; the best splits often
  // form a run (the empty levels between two modes): take its middle.
  double w0 = 0, sum0 = 0, best = 0;
  int first = -1, last = -1;
  for (int k = 0; k < 255; ++k) {
    w0 += hist[static_cast<std::size_t>(k)];
    sum0 += k * hist[static_cast<std::size_t>(k)];
    const double w1 = total - w0;
    // With one class empty there is no mean to divide out. A picture of one level, or no pixels,
    // skips each k and leaves `first` at -1.
    if (w0 <= 0 || w1 <= 0) continue;
    const double m0 = sum0 / w0, m1 = (sum_all - sum0) / w1;
    const double between = w0 * w1 * (m0 - m1) * (m0 - m1);
    // The small tolerance treats splits that differ only by rounding as equal, so a run is not
    // broken up.
    if (between > best * (1 + 1e-9)) {
      best = between;
      first = last = k;
    } else if (first >= 0 && between >= best * (1 - 1e-9)) {
      last = k;
    }
  }
  if (first < 0) return 128;
  // Level k still belongs to the dark class, so the threshold is one above it. With only levels 50
  // and 200 the run is 50 to 199, and the result is 124 + 1 = 125.
  return (first + last) / 2 + 1;
}

int threshold_for(const Fitted& fitted, const ToneOptions& options) {
  if (options.threshold != kAutoThreshold) return std::clamp(options.threshold, 0, 255);
  return otsu_threshold(fitted.light);
}

Bitmap tone(const Fitted& fitted, const ToneOptions& options) {
  Bitmap out(fitted.width, fitted.height);
  const Placement at = fitted.picture;
  const int w = at.width, h = at.height;
  // The dithers index the light as y * w + x without further checks, so a size that does not match
  // must stop here; the bitmap is then returned as created.
  if (w <= 0 || h <= 0 || fitted.light.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return out;
  const float split = split_light(threshold_for(fitted, options));
  switch (options.dither) {
    case Dither::None: threshold_plain(fitted.light, w, h, split, out, at); break;
    case Dither::Floyd: floyd_steinberg(fitted.light, w, h, split, out, at); break;
    case Dither::Atkinson: atkinson(fitted.light, w, h, split, out, at); break;
    case Dither::Ordered: ordered(fitted.light, w, h, split, out, at); break;
  }
  // Done after dithering, so inverting changes neither the threshold nor the spread of the errors,
  // and only inside the placement, so the margin is not touched.
  if (options.invert)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.set(at.x + x, at.y + y, !out.at(at.x + x, at.y + y));
  return out;
}

}  // namespace image
