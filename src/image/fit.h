#pragma once
// Fitting a region of a decoded picture into the logo's size (72x14 unless
// told otherwise), by area averaging in linear light: every target pixel
// gets the mean light of exactly the source area it covers, source pixels
// cut by its edges counted by the share of them inside. Rows and columns
// are averaged separately (a separable box filter), which is the same mean.
//
//   contain  (the default) the whole region, its aspect kept, as large as
//            fits, centred; the margin left over is white. Its size is
//            rounded to whole pixels (at least 1x1).
//   cover    the region's aspect kept, as large as fills the target, the
//            middle kept and what overhangs cut off evenly on both sides.
//   stretch  the region onto the whole target, each direction on its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/image.h"

namespace image {

enum class FitMode { Contain, Cover, Stretch };

inline constexpr int kLogoWidth = 72, kLogoHeight = 14;
// The largest target fitted into.
inline constexpr int kMaxTargetSide = 4096;

struct FitOptions {
  FitMode mode = FitMode::Contain;
  int width = kLogoWidth, height = kLogoHeight;  // the target, 1 .. kMaxTargetSide
};

struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
};

// The fitted picture: the target's size, where the picture lies in it (all
// of it but for contain), and the picture's linear light (0 black .. 1 white),
// picture.width * picture.height values row after row. The rest of the
// target is white margin.
struct Fitted {
  int width = 0, height = 0;
  Placement picture;
  std::vector<float> light;

  float at(int x, int y) const {
    return light[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) + static_cast<std::size_t>(x)];
  }
};

// True when `region` lies wholly inside a width x height picture (a whole()
// region always does); else false with a message such as "the region 60,0
// 50x14 reaches past the 100x14 picture".
bool region_inside(const Region& region, int width, int height, std::string& error);

// Fits `region` (source coordinates, see Image) of `image`. False with a
// message when the region does not lie inside the picture, the target size
// is out of range or the image is empty.
bool fit_image(const Image& image, const Region& region, const FitOptions& options, Fitted& out, std::string& error);

}  // namespace image
