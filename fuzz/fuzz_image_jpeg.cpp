// An arbitrary JPEG file: the decoder refuses it with a message or gives a
// consistent picture, which fits and dithers into a 72x14 logo; decoded
// reduced as a logo's hint allows, it is as consistent.
#include "image/decoders.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const image::DecodeHint& hint : {image::DecodeHint{}, image::DecodeHint{{}, 16, 4}}) {
    image::Image picture;
    std::string error;
    if (image::decode_jpeg({data, size}, picture, error, hint)) image_fuzz::check_picture(picture, error);
    else image_fuzz::check_refusal(picture, error);
  }
  return 0;
}
