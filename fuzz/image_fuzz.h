#pragma once
// Shared by the image decoder fuzz targets: whatever a decoder makes of
// the input, a picture it accepts is consistent (its size within the limits
// and its grey buffer exactly that size) and goes through every fit and
// dither to a logo of exactly the target's size with a clear margin.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "image/fit.h"
#include "image/image.h"
#include "image/tone.h"

namespace image_fuzz {

inline void check_picture(const image::Image& picture, const std::string& error) {
  if (picture.width < 1 || picture.height < 1 || picture.width > image::kMaxSide || picture.height > image::kMaxSide ||
      std::int64_t{picture.width} * picture.height > image::kMaxPixels ||
      picture.grey.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) ||
      picture.source_width < picture.width || picture.source_height < picture.height || !error.empty())
    std::abort();
  // Fitting reads every pixel: large pictures only once, small ones every way.
  const bool large = picture.grey.size() > (std::size_t{1} << 20);
  for (const image::FitMode mode : {image::FitMode::Contain, image::FitMode::Cover, image::FitMode::Stretch}) {
    image::Fitted fitted;
    std::string message;
    if (!image::fit_image(picture, {}, {mode}, fitted, message)) std::abort();
    const image::Placement& at = fitted.picture;
    if (fitted.width != 72 || fitted.height != 14 || at.x < 0 || at.y < 0 || at.x + at.width > 72 ||
        at.y + at.height > 14 || fitted.light.size() != static_cast<std::size_t>(at.width * at.height))
      std::abort();
    for (const image::Dither dither :
         {image::Dither::Floyd, image::Dither::Atkinson, image::Dither::Ordered, image::Dither::None}) {
      const image::Bitmap logo = image::tone(fitted, {dither});
      if (logo.width != 72 || logo.height != 14 || logo.pixels.size() != 72 * 14) std::abort();
      for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 72; ++x)
          if ((x < at.x || x >= at.x + at.width || y < at.y || y >= at.y + at.height) && logo.at(x, y)) std::abort();
      if (large) break;
    }
    if (large) break;
  }
}

// A refusal always says why.
inline void check_refusal(const image::Image& picture, const std::string& error) {
  if (error.empty() || !picture.grey.empty()) std::abort();
}

}  // namespace image_fuzz
