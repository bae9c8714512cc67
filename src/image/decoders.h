#pragma once
// One decoder per format, each called by decode_image (image.h) once the
// signature told the format; callable directly (the fuzz targets do). Each
// takes the whole file, fills `out` only on success, and has these limits
// besides kMaxSide and kMaxPixels of the decoded picture:
//
//   PNG   libpng's simplified reader, any bit depth, colour type and
//         interlacing; 16-bit samples are reduced to 8, a gAMA chunk
//         is honoured (libpng takes sRGB for a 2.2 power there).
//         The picture memory is the result's one byte a pixel (libpng's own
//         rows besides; an interlaced file is read pass by pass into it).
//         An ancillary chunk (text, ICC profile) may hold at most 8 MiB.
//   JPEG  libjpeg(-turbo): baseline, progressive, arithmetic if the library
//         has it, greyscale, RGB, YCbCr, CMYK and YCCK (Adobe's inverted CMYK
//         as well). A declared side of at most kMaxSide; the coefficient
//         memory a progressive or multi-scan file needs is capped at
//         kJpegMaxMemory and its scans at kJpegMaxScans. A file that ends
//         early or whose entropy-coded data is corrupt is refused (a few
//         extraneous bytes before a marker are not).
//   GIF   giflib: the first frame only, its rows decoded one at a time onto
//         the logical screen, interlaced or not, its transparent index white
//         and the screen around the frame white. The frame too is at most
//         kMaxSide a side and kMaxPixels in all.
//   BMP   read here: the 12-byte core header and the 40 .. 124-byte info
//         headers (and OS/2's 64-byte one), 1, 4, 8, 16, 24 and 32 bits a
//         pixel, uncompressed, RLE8, RLE4, BITFIELDS and ALPHABITFIELDS;
//         top-down (negative height) and bottom-up rows. The width and height
//         fields are read whole as 32-bit signed numbers; zero, negative
//         widths and sizes past the limits are refused, and an uncompressed
//         picture must lie wholly in the file. Pixels an RLE picture skips
//         are white. A 32-bit picture's alpha is used only with a bit field
//         that says where it is, and only when some pixel has any.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "image/image.h"

namespace image {

inline constexpr std::size_t kJpegMaxMemory = std::size_t{256} * 1024 * 1024;
inline constexpr int kJpegMaxScans = 100;

bool decode_png(std::span<const std::uint8_t> bytes, Image& out, std::string& error);
bool decode_jpeg(std::span<const std::uint8_t> bytes, Image& out, std::string& error, const DecodeHint& hint = {});
bool decode_gif(std::span<const std::uint8_t> bytes, Image& out, std::string& error);
bool decode_bmp(std::span<const std::uint8_t> bytes, Image& out, std::string& error);

// True when a picture of width x height may be decoded (both at least 1,
// within kMaxSide and kMaxPixels); else false with the message every decoder
// gives: "the PNG picture is 0x14 pixels", "... is 100000x100000 pixels; at
// most 16384 pixels a side and 67108864 pixels in all are read".
bool size_allowed(const char* format, std::int64_t width, std::int64_t height, std::string& error);

}  // namespace image
