// Text to a one-bit logo with FreeType: the glyphs rendered one bit a pixel,
// placed along the baseline by their hinted advances and kerning, at the
// largest size whose ink fits, then centred.
#include "image/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "image/font_match.h"

namespace image {

namespace {

// Owns the FreeType handle. It must outlive each Face opened from it, because FT_Done_FreeType
// also destroys the faces still open. Copying is disabled, as two owners would release the same
// handle twice.
class Library {
 public:
  Library() { ok_ = FT_Init_FreeType(&lib_) == 0; }
  ~Library() {
    if (ok_) FT_Done_FreeType(lib_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  bool ok() const { return ok_; }
  FT_Library get() const { return lib_; }

 private:
  FT_Library lib_ = nullptr;
  bool ok_ = false;
};

// Owns one open face. If the library or the file fails, ok() stays false and the destructor
// releases nothing, so callers test ok() before they use get().
class Face {
 public:
  Face(const Library& lib, const FontFile& file) {
    if (lib.ok()) ok_ = FT_New_Face(lib.get(), file.path.c_str(), file.index, &face_) == 0;
  }
  ~Face() {
    if (ok_) FT_Done_Face(face_);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  bool ok() const { return ok_; }
  FT_Face get() const { return face_; }

 private:
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

// UTF-8 to code points: no overlong forms, surrogates or values past
// U+10FFFF, and no control characters (the text is one line).
bool decode_utf8(std::string_view text, std::u32string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of bytes that follow and the top bits of the value; each
    // later byte adds six bits. E2 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
    int extra = 0;
    char32_t c = 0;
    if (b0 < 0x80) c = b0;
    else if ((b0 & 0xE0) == 0xC0) c = b0 & 0x1F, extra = 1;
    else if ((b0 & 0xF0) == 0xE0) c = b0 & 0x0F, extra = 2;
    else if ((b0 & 0xF8) == 0xF0) c = b0 & 0x07, extra = 3;
    else extra = -1;
    // Tests the index of the last byte of the sequence, so a sequence cut off by the end of the
    // text is refused before the loop reads past it.
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    for (int k = 1; valid && k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (b & 0xC0) == 0x80;
      c = c << 6 | (b & 0x3F);
    }
    // The least value that needs 1, 2 or 3 further bytes; anything lower is an overlong form. C0
    // 80 decodes to 0, which is below 0x80, and is refused.
    static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (!valid || (extra > 0 && c < kLeast[extra]) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      error = "the text is not valid UTF-8";
      return false;
    }
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      error = std::string("the text has a control character (") + code + "); it must be one line";
      return false;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::string code_name(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

// The set pixels of a laid-out text and their bounding box, relative to the pen's start on the
// baseline, with y growing downwards. The bounds start inverted so that the first add() sets all
// four. Overlapping glyphs may add a pixel twice, which does no harm when it is drawn.
struct Ink {
  std::vector<std::pair<int, int>> pixels;
  int left = INT_MAX, right = INT_MIN, top = INT_MAX, bottom = INT_MIN;
  // Without the test for no pixels, the inverted starting bounds would overflow the subtraction.
  int width() const { return pixels.empty() ? 0 : right - left + 1; }
  int height() const { return pixels.empty() ? 0 : bottom - top + 1; }
  void add(int x, int y) {
    pixels.emplace_back(x, y);
    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// TooLarge and Failed concern one size, so try_font goes on to the next; Missing ends the font.
enum class Layout { Fits, TooLarge, Missing, Failed };

// A 26.6 fixed-point value rounded to whole pixels, of either sign.
int whole_pixels(FT_Pos v) { return static_cast<int>(v >= 0 ? (v + 32) / 64 : -((-v + 32) / 64)); }

// Sets the text at the face's current size; stops as soon as its ink
// grows past max_w x max_h.
Layout lay_out(FT_Face face, std::u32string_view text, int max_w, int max_h, Ink& ink, char32_t& missing) {
  ink = Ink{};
  // The pen stays in 26.6 units (64 to a pixel) and is rounded only when a glyph is placed, so
  // rounding errors do not add up along the line.
  FT_Pos pen = 0;
  FT_UInt previous = 0;
  for (const char32_t c : text) {
    const FT_UInt glyph = FT_Get_Char_Index(face, c);
    if (glyph == 0) {
      missing = c;
      return Layout::Missing;
    }
    // Zero means there is no glyph before this one. Kerning moves the pen before the glyph is
    // placed, so it shifts this glyph and all that follow.
    if (previous && FT_HAS_KERNING(face)) {
      FT_Vector kern{};
      if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) == 0) pen += kern.x;
    }
    previous = glyph;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return Layout::Failed;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // bitmap_top counts upwards from the baseline to the top row, hence the minus sign: a glyph 9
    // pixels above the baseline starts at y = -9.
    const int ox = whole_pixels(pen) + slot->bitmap_left, oy = -slot->bitmap_top;
    const int rows = static_cast<int>(bm.rows), cols = static_cast<int>(bm.width);
    const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    if (bm.buffer && (mono || bm.pixel_mode == FT_PIXEL_MODE_GRAY)) {
      for (int r = 0; r < rows; ++r) {
        // A negative pitch stores the bottom row first.
        const long stride = bm.pitch;
        const unsigned char* row = bm.buffer + (stride >= 0 ? r * stride : (rows - 1 - r) * -stride);
        for (int x = 0; x < cols; ++x) {
          // In a mono bitmap the highest bit is the leftmost pixel: x = 10 tests 0x20 of byte 1.
          // Grey bitmaps have a byte per pixel and are split at the middle.
          const bool set = mono ? (row[x / 8] & (0x80 >> (x % 8))) != 0 : row[x] >= 128;
          if (set) ink.add(ox + x, oy + r);
        }
      }
      // The box only grows, so once it is too large no later glyph can make it fit.
      if (ink.width() > max_w || ink.height() > max_h) return Layout::TooLarge;
    }
    // A blank moves the pen but adds no ink, so blanks at either end of the text do not count
    // towards its width.
    pen += slot->advance.x;
  }
  return Layout::Fits;
}

// One size to try: a fixed size (strike) of the face, or a pixel size of
// its outlines.
struct Size {
  int pixels = 0;
  int strike = -1;
};

// y_ppem is in 26.6 units: 768 gives (768 + 32) >> 6 = 12 pixels.
int strike_pixels(FT_Face face, int i) { return static_cast<int>((face->available_sizes[i].y_ppem + 32) >> 6); }

// The order is the preference, since try_font takes the first size that fits. Sorting the strikes
// is possible because each Size keeps its index in the face.
std::vector<Size> sizes_to_try(FT_Face face, const TextOptions& options) {
  std::vector<Size> sizes;
  std::vector<Size> strikes;
  for (int i = 0; i < face->num_fixed_sizes; ++i) strikes.push_back({strike_pixels(face, i), i});
  std::sort(strikes.begin(), strikes.end(), [](const Size& a, const Size& b) { return a.pixels > b.pixels; });
  // A size asked for is matched exactly: a strike of that size wins over the outlines, and a face
  // with neither gives an empty list, which try_font reports as NoSize.
  if (options.size > 0) {
    for (const Size& s : strikes)
      if (s.pixels == options.size) return {s};
    if (FT_IS_SCALABLE(face)) sizes.push_back({options.size, -1});
    return sizes;
  }
  for (const Size& s : strikes)
    if (s.pixels >= kMinTextSize) sizes.push_back(s);
  // The pixel size is the em, not the ink, and low ink can fit at an em well above the target
  // height. For a height of 14 this tries 56 down to 7.
  if (FT_IS_SCALABLE(face))
    for (int px = 4 * options.height; px >= kMinTextSize; --px) sizes.push_back({px, -1});
  return sizes;
}

// FreeType takes a width of 0 to mean the same as the height.
bool set_size(FT_Face face, const Size& size) {
  return size.strike >= 0 ? FT_Select_Size(face, size.strike) == 0
                          : FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size.pixels)) == 0;
}

std::string sizes_text(FT_Face face) {
  std::vector<int> px;
  for (int i = 0; i < face->num_fixed_sizes; ++i) px.push_back(strike_pixels(face, i));
  std::sort(px.begin(), px.end());
  std::string out;
  for (const int p : px) out += (out.empty() ? "" : ", ") + std::to_string(p);
  return out;
}

// How one font did.
enum class Outcome { Rendered, NoFit, Missing, NoSize, Unreadable };

// Tries one font at its sizes in order and fills `out` only when one fits, so a font that fails
// leaves nothing behind for the next. `detail` is set for Missing and NoSize; render_text words
// the other failures.
Outcome try_font(const Library& lib, const FontFile& file, std::u32string_view text, const TextOptions& options,
                 RenderedText& out, std::string& detail) {
  const Face face(lib, file);
  if (!face.ok()) return Outcome::Unreadable;
  FT_Face f = face.get();
  const std::string family = file.family.empty() && f->family_name ? std::string(f->family_name) : file.family;
  const std::vector<Size> sizes = sizes_to_try(f, options);
  if (sizes.empty()) {
    detail = "the font " + family + " has only the sizes " + sizes_text(f) + " (pixels)";
    return Outcome::NoSize;
  }
  Ink ink;
  for (const Size& size : sizes) {
    if (!set_size(f, size)) continue;
    char32_t missing = 0;
    const Layout got = lay_out(f, text, options.width, options.height, ink, missing);
    if (got == Layout::Missing) {
      detail = "the font " + family + " has no character " + code_name(missing);
      // Which characters a font has does not depend on the size, so trying further sizes would be
      // useless.
      return Outcome::Missing;
    }
    // A text that leaves no ink at this size counts as not fitting, as there would be nothing to
    // centre.
    if (got != Layout::Fits || ink.pixels.empty()) continue;
    Bitmap bitmap(options.width, options.height);
    // Moves the box to the centre. With a width of 72 and ink 51 wide from left = 2, dx is 10 - 2
    // = 8: 10 columns stay free on the left and 11 on the right.
    const int dx = (options.width - ink.width()) / 2 - ink.left, dy = (options.height - ink.height()) / 2 - ink.top;
    for (const auto& [x, y] : ink.pixels) bitmap.set(x + dx, y + dy, true);
    out.bitmap = std::move(bitmap);
    out.font_file = file.path;
    out.family = family;
    out.size = size.pixels;
    return Outcome::Rendered;
  }
  return Outcome::NoFit;
}

}  // namespace

bool render_text(std::string_view text, const TextOptions& options, RenderedText& out, std::string& error) {
  if (options.width < 1 || options.height < 1 || options.width > kMaxTargetSide || options.height > kMaxTargetSide) {
    error = "the size " + std::to_string(options.width) + "x" + std::to_string(options.height) + " is out of range";
    return false;
  }
  if (options.size < 0) {
    error = "the text size " + std::to_string(options.size) + " is out of range";
    return false;
  }
  std::u32string chars;
  if (!decode_utf8(text, chars, error)) return false;
  if (chars.empty()) {
    error = "the text is empty";
    return false;
  }
  // Blanks have no ink, so without this test the text would be laid out at each size and then
  // reported as not fitting.
  if (std::all_of(chars.begin(), chars.end(), [](char32_t c) { return c == U' ' || c == 0xA0 || c == 0x3000; })) {
    error = "the text is only blanks";
    return false;
  }
  const std::string where = std::to_string(options.width) + "x" + std::to_string(options.height);
  const std::string no_fit = "the text does not fit in " + where +
                             (options.size > 0 ? " at " + std::to_string(options.size) + " pixels" : " at any size");
  // Counts code points, not bytes.
  if (chars.size() > kMaxTextCharacters) {
    error = no_fit;
    return false;
  }

  // The fonts to try, in order.
  std::vector<FontFile> fonts;
  // A font asked for by name is the only candidate; the fallback applies to the default alone.
  if (!options.font.empty()) {
    FontFile file;
    if (!find_font(options.font, file, error)) return false;
    fonts.push_back(file);
  } else {
    FontFile file;
    std::string ignored;
    if (find_font(kDefaultFont, file, ignored)) fonts.push_back(file);
    // The second candidate is left out when it is the same file as the first, which would only
    // fail again.
    if (find_font_covering("sans-serif", chars, file, ignored) &&
        (fonts.empty() || fonts.front().path != file.path))
      fonts.push_back(file);
  }
  if (fonts.empty()) {
    error = "fontconfig finds no font at all";
    return false;
  }

  const Library lib;
  if (!lib.ok()) {
    error = "FreeType cannot be set up";
    return false;
  }
  std::string first_detail;
  bool none_fit = false;
  for (const FontFile& file : fonts) {
    std::string detail;
    switch (try_font(lib, file, chars, options, out, detail)) {
      case Outcome::Rendered: return true;
      case Outcome::NoFit: none_fit = true; break;
      case Outcome::Unreadable: detail = file.path + " is not a font FreeType can read"; break;
      case Outcome::Missing:
      case Outcome::NoSize: break;
    }
    // Keeps the complaint of the first font that has one, so the message is about the preferred
    // font rather than the fallback.
    if (first_detail.empty()) first_detail = detail;
  }
  // One font that had the characters but no room decides the message, even if another lacked a
  // character.
  error = none_fit || first_detail.empty() ? no_fit : first_detail;
  return false;
}

}  // namespace image
