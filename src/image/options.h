#pragma once
// The option words of the image steps as a command line or a dialog would
// take them. Each returns false for anything else and leaves `out` alone.
#include <string_view>

#include "image/fit.h"
#include "image/tone.h"

namespace image {

bool parse_fit_mode(std::string_view text, FitMode& out);  // contain, cover, stretch
bool parse_dither(std::string_view text, Dither& out);     // floyd, atkinson, ordered, none
bool parse_threshold(std::string_view text, int& out);     // auto (kAutoThreshold) or 0 .. 255
// "WxH" (also "WXH"), both 1 .. limit.
bool parse_size(std::string_view text, int& width, int& height, int limit = kMaxTargetSide);

}  // namespace image
