// Option words.
#include "image/options.h"

#include <array>
#include <charconv>
#include <utility>

namespace image {

namespace {

// A decimal number of at most `limit`, the whole text, no sign.
bool parse_number(std::string_view text, int limit, int& out) {
  // Nine digits at most reach 999999999, which fits an int, so the value cannot overflow. Leading
  // zeros count towards the nine.
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the test of `end` refuses "12px".
  // It does accept a minus, and "-5" would pass the limit, hence the test of the sign.
  if (ec != std::errc() || end != text.data() + text.size() || text[0] == '-' || text[0] == '+' || value > limit)
    return false;
  out = value;
  return true;
}

// Words must match exactly, case included; `out` keeps its value when none does.
template <typename T, std::size_t N>
bool parse_word(std::string_view text, const std::array<std::pair<std::string_view, T>, N>& words, T& out) {
  for (const auto& [word, value] : words) {
    if (text == word) {
      out = value;
      return true;
    }
  }
  return false;
}

}  // namespace

bool parse_fit_mode(std::string_view text, FitMode& out) {
  static constexpr std::array<std::pair<std::string_view, FitMode>, 3> kWords = {
      {{"contain", FitMode::Contain}, {"cover", FitMode::Cover}, {"stretch", FitMode::Stretch}}};
  return parse_word(text, kWords, out);
}

bool parse_dither(std::string_view text, Dither& out) {
  static constexpr std::array<std::pair<std::string_view, Dither>, 4> kWords = {
      {{"floyd", Dither::Floyd}, {"atkinson", Dither::Atkinson}, {"ordered", Dither::Ordered}, {"none", Dither::None}}};
  return parse_word(text, kWords, out);
}

bool parse_threshold(std::string_view text, int& out) {
  if (text == "auto") {
    out = kAutoThreshold;
    return true;
  }
  // 0 is a valid threshold here, while "256" is refused.
  return parse_number(text, 255, out);
}

bool parse_size(std::string_view text, int& width, int& height, int limit) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return false;
  int w = 0, h = 0;
  // "72x14x2" fails because its second part, "14x2", is not wholly a number, and "x14" because its
  // first is empty. Zero passes parse_number, so it is refused here. The locals keep a good width
  // from being stored beside a bad height.
  if (!parse_number(text.substr(0, x), limit, w) || !parse_number(text.substr(x + 1), limit, h) || w < 1 || h < 1)
    return false;
  width = w;
  height = h;
  return true;
}

}  // namespace image
