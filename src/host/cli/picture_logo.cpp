/*
 * Turns a picture of any size, or a line of text, into the 72x14 rows of a logo. Reading decodes
 * the source with a hint built from the same region and fit settings that the later fitting uses,
 * so the two must stay in step. A one-bit source may then be copied pixel for pixel; any other is
 * fitted as grey levels and toned down to one bit. Text skips both ways and is rendered straight
 * at logo size.
 */
#include "host/cli/picture_logo.h"

#include <algorithm>
#include <utility>

#include "host/cli/user_files.h"
#include "image/picture.h"

namespace host {
namespace {

image::FitOptions fit_options(const ReadSettings& settings) {
  image::FitOptions fit;
  fit.mode = settings.fit;
  fit.width = PICTURE_WIDTH;
  fit.height = PICTURE_HEIGHT;
  return fit;
}

// The region fitted: the whole picture unless --at or --size names one.
image::Region region_of(const ReadSettings& settings) {
  if (!settings.at && !settings.size) return {};
  const Point at = settings.at.value_or(Point{});
  // A position alone takes a logo-sized region: "100,20" gives 72x14 pixels from there. A size
  // alone starts at the top left corner.
  const RegionSize size = settings.size.value_or(RegionSize{PICTURE_WIDTH, PICTURE_HEIGHT});
  return {at.x, at.y, size.width, size.height};
}

// A grey width of 0 means the picture is held in `bitmap` instead.
int source_width(const SourcePicture& source) {
  return source.grey.width > 0 ? source.grey.source_width : source.bitmap.width;
}
int source_height(const SourcePicture& source) {
  return source.grey.height > 0 ? source.grey.source_height : source.bitmap.height;
}

}  // namespace

image::DecodeHint decode_hint(const ReadSettings& settings) {
  image::PictureOptions options;
  options.region = region_of(settings);
  options.fit = fit_options(settings);
  return image::decode_hint(options);
}

bool taken_as_it_is(const SourcePicture& source, const ReadSettings& settings) {
  if (!source.one_bit || settings.shaped) return false;
  // A 72x14 source is copied without a position, while a 73x14 one is fitted. With a position the
  // size does not matter: in a source 100 wide, x = 90 leaves 10 columns of picture and 62 clear
  // ones.
  return settings.at || (source_width(source) <= PICTURE_WIDTH && source_height(source) <= PICTURE_HEIGHT);
}

// Starts all clear, so a smaller bitmap sits at the top left; what lies beyond 72x14 is dropped.
PictureRows rows_of(const image::Bitmap& bitmap) {
  PictureRows rows{};
  for (int y = 0; y < std::min(bitmap.height, PICTURE_HEIGHT); ++y)
    for (int x = 0; x < std::min(bitmap.width, PICTURE_WIDTH); ++x) set_picture_pixel(rows, x, y, bitmap.at(x, y));
  return rows;
}

bool make_picture(const SourcePicture& source, const ReadSettings& settings, PictureRows& out, std::string& error) {
  if (taken_as_it_is(source, settings)) {
    if (source.grey.width == 0) return take_picture(source.bitmap, settings.at, out, error);
    Bitmap bitmap;
    if (!two_level_bitmap(source.grey, bitmap)) {
      error = "the picture has more than two grey levels";
      return false;
    }
    return take_picture(bitmap, settings.at, out, error);
  }
  // Must outlive `picture`, which refers to it when the source has no grey levels; otherwise the
  // decoded image is used without a copy.
  image::Image own;
  if (source.grey.width == 0) own = grey_of(source.bitmap);
  const image::Image& picture = source.grey.width == 0 ? own : source.grey;
  image::Fitted fitted;
  if (!image::fit_image(picture, region_of(settings), fit_options(settings), fitted, error)) return false;
  out = rows_of(image::tone(fitted, settings.tone));
  return true;
}

bool read_picture(const PictureTarget& from, const ReadSettings& settings, PictureFile& out, std::string& error) {
  SourcePicture source;
  if (!read_source_picture(from, source, error, decode_hint(settings))) return false;
  PictureFile picture;
  std::string why;
  if (!make_picture(source, settings, picture.rows, why)) {
    error = "'" + find_name(from.path) + "': " + why;
    return false;
  }
  // Rows and code are gathered in a local, so `out` is untouched when reading or fitting fails.
  picture.code = source.code;
  out = picture;
  return true;
}

bool read_picture(const PictureTarget& from, const std::optional<Point>& at, PictureFile& out, std::string& error) {
  ReadSettings settings;
  settings.at = at;
  return read_picture(from, settings, out, error);
}

bool text_picture(const std::string& text, const image::TextOptions& options, bool invert, PictureRows& out,
                  std::string& error) {
  image::TextOptions logo = options;
  logo.width = PICTURE_WIDTH;
  logo.height = PICTURE_HEIGHT;
  image::RenderedText rendered;
  if (!image::render_text(text, logo, rendered, error)) return false;
  PictureRows rows = rows_of(rendered.bitmap);
  // Flips the background along with the letters.
  if (invert)
    for (std::uint8_t& byte : rows) byte = static_cast<std::uint8_t>(~byte);
  out = rows;
  return true;
}

}  // namespace host
