#pragma once
// From a fitted picture to one bit a pixel.
//
// Levels are sRGB grey levels 0..255; a threshold t splits them: a level
// below t counts as dark, t and above as light. `auto` (the default) is
// Otsu's method over the grey levels of the fitted picture (its margin left
// out): the split that leaves the least variance within the two classes.
//
// The picture is compared and dithered in linear light, so the share of
// dark pixels in an area follows how dark it is:
//   none      each pixel dark when below the threshold (so 0 makes all
//             light, 255 all but white dark)
//   floyd     Floyd-Steinberg error diffusion (serpentine rows); the
//             threshold is the quantiser's split level. An area's share of
//             dark pixels follows its darkness most closely when the split
//             is at half the light (level 188); at other splits the error
//             first has to build up, so flat areas come out a few percent
//             lighter or darker near their start
//   atkinson  Atkinson's diffusion (3/4 of the error passed on, so light and
//             dark areas keep more contrast); the threshold as for floyd
//   ordered   an 8x8 Bayer pattern, whose 64 levels are spread evenly over
//             the light below the threshold (32 of them) and above it (32):
//             an area at the threshold is half dark, black stays black and
//             white white
// A contain margin stays clear whatever the options; `invert` swaps set
// and clear pixels of the picture itself.
#include <span>
#include <string>
#include <string_view>

#include "image/bitmap.h"
#include "image/fit.h"

namespace image {

enum class Dither { Floyd, Atkinson, Ordered, None };

inline constexpr int kAutoThreshold = -1;

struct ToneOptions {
  Dither dither = Dither::Floyd;
  int threshold = kAutoThreshold;  // 0 .. 255, or kAutoThreshold
  bool invert = false;
};

// Otsu's split level (1 .. 255) of pixels given as linear light: levels
// below it form the dark class. A picture of a single level splits at 128.
int otsu_threshold(std::span<const float> light);

// The threshold `options` ask for, `auto` worked out for this picture.
int threshold_for(const Fitted& fitted, const ToneOptions& options);

// The fitted picture as a fitted.width x fitted.height bitmap.
Bitmap tone(const Fitted& fitted, const ToneOptions& options);

}  // namespace image
