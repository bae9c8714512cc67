#pragma once
// Inside the text renderer: fontconfig's best font for a name that also
// has every character of a text, for the default font's fallback.
#include <string>
#include <string_view>

#include "image/text.h"

namespace image {

bool find_font_covering(const std::string& name, std::u32string_view characters, FontFile& out, std::string& error);

}  // namespace image
