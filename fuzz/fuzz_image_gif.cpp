// An arbitrary GIF file: the decoder refuses it with a message or gives a
// consistent picture, which fits and dithers into a 72x14 logo.
#include "image/decoders.h"
#include "image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  image::Image picture;
  std::string error;
  if (image::decode_gif({data, size}, picture, error)) image_fuzz::check_picture(picture, error);
  else image_fuzz::check_refusal(picture, error);
  return 0;
}
