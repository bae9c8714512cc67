#pragma once
// A picture file made into a one-bit logo, every step at once:
//   decode (image.h)  ->  the region, fitted into the target (fit.h)
//   ->  toned to one bit (tone.h)
// A JPEG is decoded reduced when the region keeps at least 4 times the
// target's size in both directions (its averaging then loses nothing).
#include <cstdint>
#include <span>
#include <string>

#include "image/bitmap.h"
#include "image/fit.h"
#include "image/image.h"
#include "image/tone.h"

namespace image {

struct PictureOptions {
  Region region;  // of the source picture; whole() for all of it
  FitOptions fit;
  ToneOptions tone;
};

// What decode_image is told for these options.
DecodeHint decode_hint(const PictureOptions& options);

bool picture_to_bitmap(std::span<const std::uint8_t> bytes, const PictureOptions& options, Bitmap& out,
                       std::string& error);
// The same for a file (read_image_bytes); messages start with the path.
bool picture_file_to_bitmap(const std::string& path, const PictureOptions& options, Bitmap& out, std::string& error);

}  // namespace image
