#pragma once
// Grey levels and light. A grey level is 8-bit sRGB-encoded (0 black .. 255
// white), how pictures store it and people name it; linear light is what
// adds up: the light of an area is the mean of its pixels' linear light.
// So pictures are averaged (fit.h) and dithered (tone.h) in linear light,
// and levels (thresholds) are given in sRGB levels.
#include <array>
#include <cstdint>

namespace image {

struct LightTables {
  std::array<float, 256> linear;              // level -> linear light 0..1
  std::array<std::uint16_t, 256> linear16;    // level -> linear light 0..65535
  std::array<std::uint8_t, 65536> level16;    // linear light 0..65535 -> nearest level
};
const LightTables& light_tables();

// The sRGB transfer function and its inverse, on 0..1.
double srgb_to_linear(double encoded);
double linear_to_srgb(double linear);

// The nearest level of linear light 0..1 (clamped).
std::uint8_t level_of_linear(float linear);

// The grey level of an sRGB colour: its relative luminance,
// 0.2126 R + 0.7152 G + 0.0722 B on linear light, encoded again.
inline std::uint8_t grey_of_rgb(const LightTables& t, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Weights in 1/65536: 13933 + 46871 + 4732 = 65536.
  const std::uint32_t y = t.linear16[r] * 13933u + t.linear16[g] * 46871u + t.linear16[b] * 4732u;
  return t.level16[y >> 16];
}

// A grey level of the given opacity (0 transparent .. 255 opaque) composited
// over white in linear light.
inline std::uint8_t grey_over_white(const LightTables& t, std::uint8_t grey, std::uint8_t alpha) {
  const std::uint32_t lin = (t.linear16[grey] * std::uint32_t{alpha} + 65535u * (255u - alpha) + 127u) / 255u;
  return t.level16[lin];
}

}  // namespace image
