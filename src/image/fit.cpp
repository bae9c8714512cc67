// Area averaging: for each target column (and row) the source interval it
// covers, as a list of source pixels with the share of each inside it.
#include "image/fit.h"

#include <algorithm>
#include <cmath>

#include "image/light.h"

namespace image {

namespace {

// The source pixels behind each of `count` target pixels that share the
// interval [start, start + length) of a source axis of `size` pixels.
struct Taps {
  std::vector<std::size_t> begin;  // count + 1 offsets into index/weight
  std::vector<std::size_t> index;
  std::vector<float> weight;        // each target pixel's weights sum to 1
};

Taps make_taps(double start, double length, int size, int count) {
  Taps taps;
  taps.begin.reserve(static_cast<std::size_t>(count) + 1);
  const double step = length / count;
  for (int i = 0; i < count; ++i) {
    taps.begin.push_back(taps.index.size());
    const double a = start + step * i, b = i + 1 == count ? start + length : start + step * (i + 1);
    const int first = std::clamp(static_cast<int>(std::floor(a)), 0, size - 1);
    const int last = std::clamp(static_cast<int>(std::ceil(b)) - 1, first, size - 1);
    double sum = 0;
    const std::size_t from = taps.weight.size();
    for (int j = first; j <= last; ++j) {
      const double share = std::min(b, j + 1.0) - std::max(a, static_cast<double>(j));
      if (share <= 0) continue;
      taps.index.push_back(static_cast<std::size_t>(j));
      taps.weight.push_back(static_cast<float>(share));
      sum += share;
    }
    if (sum <= 0) {  // an interval of no length: the pixel it lies in
      taps.index.push_back(static_cast<std::size_t>(first));
      taps.weight.push_back(1.0f);
      sum = 1;
    }
    for (std::size_t k = from; k < taps.weight.size(); ++k) taps.weight[k] = static_cast<float>(taps.weight[k] / sum);
  }
  taps.begin.push_back(taps.index.size());
  return taps;
}

}  // namespace

bool region_inside(const Region& region, int width, int height, std::string& error) {
  if (region.whole()) return true;
  const std::int64_t right = std::int64_t{region.x} + region.width, bottom = std::int64_t{region.y} + region.height;
  if (region.x >= 0 && region.y >= 0 && right <= width && bottom <= height) return true;
  error = "the region " + std::to_string(region.x) + "," + std::to_string(region.y) + " " +
          std::to_string(region.width) + "x" + std::to_string(region.height) +
          (region.x >= 0 && region.y >= 0 && region.x < width && region.y < height ? " reaches past" : " lies outside") +
          " the " + std::to_string(width) + "x" + std::to_string(height) + " picture";
  return false;
}

bool fit_image(const Image& image, const Region& region, const FitOptions& options, Fitted& out, std::string& error) {
  if (options.width < 1 || options.height < 1 || options.width > kMaxTargetSide || options.height > kMaxTargetSide) {
    error = "the size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
            " is out of range (1 to " + std::to_string(kMaxTargetSide) + " pixels a side)";
    return false;
  }
  if (image.width < 1 || image.height < 1 || image.source_width < 1 || image.source_height < 1 ||
      image.grey.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    error = "the picture is empty";
    return false;
  }
  if (!region_inside(region, image.source_width, image.source_height, error)) return false;

  // The region in decoded pixels (a picture decoded reduced is smaller).
  const double sx = static_cast<double>(image.width) / image.source_width;
  const double sy = static_cast<double>(image.height) / image.source_height;
  const Region r = region.whole() ? Region{0, 0, image.source_width, image.source_height} : region;
  double u = r.x * sx, v = r.y * sy, uw = r.width * sx, vh = r.height * sy;

  const int W = options.width, H = options.height;
  Placement place{0, 0, W, H};
  if (options.mode == FitMode::Contain) {
    const double scale = std::min(static_cast<double>(W) / r.width, static_cast<double>(H) / r.height);
    place.width = std::clamp(static_cast<int>(std::lround(r.width * scale)), 1, W);
    place.height = std::clamp(static_cast<int>(std::lround(r.height * scale)), 1, H);
    place.x = (W - place.width) / 2;
    place.y = (H - place.height) / 2;
  } else if (options.mode == FitMode::Cover) {
    // The source window of the target's aspect, centred in the region.
    const double scale = std::max(static_cast<double>(W) / r.width, static_cast<double>(H) / r.height);
    const double keep_w = std::min(uw, W / scale * sx), keep_h = std::min(vh, H / scale * sy);
    u += (uw - keep_w) / 2;
    v += (vh - keep_h) / 2;
    uw = keep_w;
    vh = keep_h;
  }

  const Taps cols = make_taps(u, uw, image.width, place.width);
  const Taps rows = make_taps(v, vh, image.height, place.height);
  const auto& linear = light_tables().linear;
  const auto pw = static_cast<std::size_t>(place.width);
  std::vector<float> light(pw * static_cast<std::size_t>(place.height), 0.0f);
  std::vector<float> line(pw);
  for (std::size_t ty = 0; ty + 1 < rows.begin.size(); ++ty) {
    float* dest = light.data() + ty * pw;
    for (std::size_t k = rows.begin[ty]; k < rows.begin[ty + 1]; ++k) {
      // One source row averaged across, then added with its share.
      const std::uint8_t* src = image.grey.data() + rows.index[k] * static_cast<std::size_t>(image.width);
      for (std::size_t tx = 0; tx < pw; ++tx) {
        float sum = 0;
        for (std::size_t c = cols.begin[tx]; c < cols.begin[tx + 1]; ++c) sum += cols.weight[c] * linear[src[cols.index[c]]];
        line[tx] = sum;
      }
      const float share = rows.weight[k];
      for (std::size_t tx = 0; tx < pw; ++tx) dest[tx] += share * line[tx];
    }
  }
  out.width = W;
  out.height = H;
  out.picture = place;
  out.light = std::move(light);
  return true;
}

}  // namespace image
