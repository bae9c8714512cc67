// The steps from picture file to logo in their order.
#include "image/picture.h"

namespace image {

DecodeHint decode_hint(const PictureOptions& options) {
  DecodeHint hint;
  hint.region = options.region;
  // The region must keep this many pixels after a reduced decode, so a target 72 wide asks for
  // 288.
  hint.min_width = 4 * options.fit.width;
  hint.min_height = 4 * options.fit.height;
  return hint;
}

bool picture_to_bitmap(std::span<const std::uint8_t> bytes, const PictureOptions& options, Bitmap& out,
                       std::string& error) {
  Image picture;
  if (!decode_image(bytes, picture, error, decode_hint(options))) return false;
  Fitted fitted;
  if (!fit_image(picture, options.region, options.fit, fitted, error)) return false;
  // Written only once decoding and fitting have both succeeded, so a failure leaves the caller's
  // bitmap as it was.
  out = tone(fitted, options.tone);
  return true;
}

bool picture_file_to_bitmap(const std::string& path, const PictureOptions& options, Bitmap& out, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!read_image_bytes(path, bytes, error)) return false;
  if (!picture_to_bitmap(bytes, options, out, error)) {
    // Only errors from picture_to_bitmap get the path here; those of read_image_bytes pass through
    // unchanged.
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace image
