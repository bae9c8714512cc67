#pragma once
// A line of text as a one-bit logo: rendered with FreeType, one bit a pixel
// (FreeType's monochrome rendering and hinting, no grey edges), centred.
//
// The font is a fontconfig name or pattern ("DejaVu Sans", "Terminus:bold",
// "monospace") or a font file's path (anything with a '/', or a file that
// exists). A named family that fontconfig does not have is refused rather
// than quietly replaced by another (the generic names sans, serif,
// monospace and the like excepted).
//
// The default font is Terminus (Debian's fonts-terminus-otb), a bitmap
// font drawn for crisp small sizes: its sizes are 12, 14, 16 .. 32 pixels.
// When Terminus is not installed, lacks a character of the text, or the
// text fits none of its sizes, fontconfig's default sans-serif font (one
// that has the text's characters, if any does) is used at the largest
// size that fits.
//
// Size: `size` pixels (the font's pixel size, its em), or 0 for the largest
// that fits: of a bitmap font its fixed sizes, largest first; of a scalable
// one every size from 4 times the target height down to kMinTextSize; a font
// with both tries its fixed sizes first. What fits is the text's ink, the
// pixels set: its bounding box must lie within the target, and is centred
// in it (odd leftovers go right and down).
#include <cstddef>
#include <string>
#include <string_view>

#include "image/bitmap.h"
#include "image/fit.h"

namespace image {

// Below 7 pixels letters of outline fonts are no longer letters.
inline constexpr int kMinTextSize = 7;
// Longer texts are refused before anything is rendered; none fits anyway.
inline constexpr std::size_t kMaxTextCharacters = 256;
inline constexpr const char* kDefaultFont = "Terminus";

struct TextOptions {
  std::string font;  // empty: the default described above
  int size = 0;      // pixels; 0: the largest that fits
  int width = kLogoWidth, height = kLogoHeight;
};

struct RenderedText {
  Bitmap bitmap;
  std::string font_file;  // what was used
  std::string family;
  int size = 0;
};

// A font named as above, as a file and face index.
struct FontFile {
  std::string path;
  int index = 0;
  std::string family;  // as fontconfig names it; empty for a path given
};

// Resolves a font name or path. False with a message: "no font named
// 'Foo' (fontconfig would give DejaVu Sans)", "no font file /x/y.ttf".
bool find_font(const std::string& name, FontFile& out, std::string& error);

// Renders `text` (UTF-8, one line: no control characters). False with a
// message for empty or invalid text, an unknown font, a character the font
// lacks ("the font DejaVu Sans has no character U+4E2D"), or text that fits
// nowhere ("the text does not fit in 72x14 at any size", "... at 20
// pixels").
bool render_text(std::string_view text, const TextOptions& options, RenderedText& out, std::string& error);

}  // namespace image
