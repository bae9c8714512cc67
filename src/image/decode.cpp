// The format by its signature, and the decoder for it.
#include <algorithm>
#include <cstring>

#include "image/decoders.h"
#include "image/image.h"

namespace image {

namespace {

bool starts_with(std::span<const std::uint8_t> bytes, const char* signature, std::size_t length) {
  // The size test comes first, so memcmp never reads past a short file; a file shorter than the
  // signature simply does not match.
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

}  // namespace

ImageFormat image_format(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (starts_with(bytes, "\xFF\xD8\xFF", 3)) return ImageFormat::Jpeg;
  if (starts_with(bytes, "GIF87a", 6) || starts_with(bytes, "GIF89a", 6)) return ImageFormat::Gif;
  // Two letters are a weak sign: a text starting with "BM" also lands in decode_bmp, where
  // read_header refuses it unless its header size is a known one.
  if (starts_with(bytes, "BM", 2)) return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

const char* format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Unknown: break;
  }
  return "unknown";
}

bool size_allowed(const char* format, std::int64_t width, std::int64_t height, std::string& error) {
  // The sides are tested before the product, which keeps the multiplication small whatever a
  // header claims. 16384x4096 is exactly 67108864 pixels and passes; 16384x16384 passes both side
  // tests but fails on the product.
  if (width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels)
    return true;
  error = std::string("the ") + format + " picture is " + std::to_string(width) + "x" + std::to_string(height) +
          " pixels";
  // The limits are named only when a limit was the reason, not for a zero or negative side.
  if (width >= 1 && height >= 1)
    error += "; at most " + std::to_string(kMaxSide) + " pixels a side and " + std::to_string(kMaxPixels) +
             " pixels in all are read";
  return false;
}

bool decode_image(std::span<const std::uint8_t> bytes, Image& out, std::string& error, const DecodeHint& hint) {
  switch (image_format(bytes)) {
    case ImageFormat::Png: return decode_png(bytes, out, error);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, out, error, hint);
    case ImageFormat::Gif: return decode_gif(bytes, out, error);
    case ImageFormat::Bmp: return decode_bmp(bytes, out, error);
    case ImageFormat::Unknown: break;
  }
  // Empty input matches no signature, so it arrives here as Unknown and gets its own message.
  error = bytes.empty() ? "the file is empty" : "not a picture file that is read here (PNG, JPEG, GIF or BMP)";
  return false;
}

}  // namespace image
