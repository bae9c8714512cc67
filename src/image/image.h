#pragma once
// Pictures read from PNG, JPEG, GIF and BMP files into one record, the first
// step of making a one-bit logo from any picture (picture.h runs all steps).
//
// A decoded picture is its brightness only: one 8-bit sRGB grey level per
// pixel (0 black .. 255 white), the relative luminance of its colour (Rec. 709
// weights applied to linear light, as light.h computes it), with any alpha or
// transparency composited over white in linear light. Colour plays no part
// in a one-bit picture, and one byte a pixel keeps the largest picture read
// at 64 MiB.
//
// The format is told by the file's first bytes, never by its name. Bad input
// of any kind (cut short, corrupt, sizes that do not fit the file, sizes past
// the limits below) is refused by a false return and a message; a size past
// the limits is refused from the header, before any pixel memory is taken.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace image {

// The largest picture read, whatever its format: at most kMaxSide pixels a
// side and kMaxPixels pixels in all (as decoded; a JPEG decoded reduced, see
// DecodeHint, may declare more). Each decoder checks them from its header.
inline constexpr int kMaxSide = 16384;
inline constexpr std::int64_t kMaxPixels = std::int64_t{64} * 1024 * 1024;
// The largest picture file read_image_bytes reads.
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} * 1024 * 1024;

struct Image {
  int width = 0, height = 0;  // as decoded
  // The size the file declares. Equal to width x height unless the picture
  // was decoded reduced; regions are always given in these coordinates.
  int source_width = 0, source_height = 0;
  std::vector<std::uint8_t> grey;  // width * height levels, row after row from the top

  std::uint8_t at(int x, int y) const {
    return grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// A rectangle of the source picture, in the file's pixel coordinates (x to
// the right, y down from the top-left pixel). A region of no width or no
// height stands for the whole picture.
struct Region {
  int x = 0, y = 0, width = 0, height = 0;
  bool whole() const { return width <= 0 || height <= 0; }
};

// What the caller will make of the picture, so a decoder may decode less:
// a JPEG decoder decodes at 1/2, 1/4 or 1/8 of its size (libjpeg's DCT
// scaling, much faster) as long as `region` (the whole picture when whole())
// still keeps at least min_width x min_height pixels. Zero keeps full size.
struct DecodeHint {
  Region region;
  int min_width = 0, min_height = 0;
};

enum class ImageFormat { Unknown, Png, Jpeg, Gif, Bmp };

// The format by the file's signature: PNG's 8 bytes, JPEG's FF D8 FF,
// "GIF87a"/"GIF89a", BMP's "BM".
ImageFormat image_format(std::span<const std::uint8_t> bytes);
const char* format_name(ImageFormat format);  // "PNG", .. ; "unknown"

// Decodes a whole file held in memory, of any of the four formats. On
// failure `out` is left as it was and `error` says why, e.g. "the JPEG file
// ends early" or "the PNG picture is 100000x100000 pixels; at most 16384
// pixels a side and 67108864 pixels in all are read".
bool decode_image(std::span<const std::uint8_t> bytes, Image& out, std::string& error,
                  const DecodeHint& hint = {});

// Reads a picture file whole into memory: only a regular file (a directory,
// fifo, socket or device is refused without being read from: it is opened
// non-blocking and looked at with fstat first), of at most max_bytes.
// Messages name the path.
bool read_image_bytes(const std::string& path, std::vector<std::uint8_t>& out, std::string& error,
                      std::size_t max_bytes = kMaxFileBytes);

// read_image_bytes and decode_image; messages start with the path.
bool read_image_file(const std::string& path, Image& out, std::string& error, const DecodeHint& hint = {});

}  // namespace image
