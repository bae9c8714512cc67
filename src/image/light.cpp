// The sRGB tables, made once on first use.
#include "image/light.h"

#include <algorithm>
#include <cmath>

namespace image {

double srgb_to_linear(double encoded) {
  return encoded <= 0.04045 ? encoded / 12.92 : std::pow((encoded + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double linear) {
  return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

namespace {

std::uint8_t encode_level(double linear) {
  const double level = std::round(linear_to_srgb(std::clamp(linear, 0.0, 1.0)) * 255.0);
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

LightTables make_tables() {
  LightTables t{};
  for (int i = 0; i < 256; ++i) {
    const double lin = srgb_to_linear(i / 255.0);
    // The same light in two forms: floats for averaging, 16-bit integers for the whole-number sums
    // in light.h and as indices into level16.
    t.linear[static_cast<std::size_t>(i)] = static_cast<float>(lin);
    t.linear16[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::lround(lin * 65535.0));
  }
  for (int i = 0; i < 65536; ++i) t.level16[static_cast<std::size_t>(i)] = encode_level(i / 65535.0);
  // Every level survives the round trip through 16-bit linear light.
  for (int i = 0; i < 256; ++i) t.level16[t.linear16[static_cast<std::size_t>(i)]] = static_cast<std::uint8_t>(i);
  return t;
}

}  // namespace

const LightTables& light_tables() {
  // A local static is built once even when several threads call first, and the reference stays
  // valid until the program ends.
  static const LightTables tables = make_tables();
  return tables;
}

std::uint8_t level_of_linear(float linear) {
  // Clamping keeps the index within 0 .. 65535. For example, 0.5 becomes 32767.5, rounds to index
  // 32768 and gives level 188.
  const float clamped = std::clamp(linear, 0.0f, 1.0f);
  return light_tables().level16[static_cast<std::size_t>(std::lround(clamped * 65535.0f))];
}

}  // namespace image
