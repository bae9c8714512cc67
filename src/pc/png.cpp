// PNG snapshot of the screen, one image pixel per screen pixel, written with
// libpng's simplified writer.
#include <png.h>

#include <cstring>
#include <vector>

#include "pc/vga.h"

namespace pc {

bool write_png(const Vga& vga, const std::string& path) {
  const int w = vga.width(), h = vga.height();
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  std::size_t i = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = vga.palette(vga.pixel(x, y));
      rgb[i++] = c.r;
      rgb[i++] = c.g;
      rgb[i++] = c.b;
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  const int ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), w * 3, nullptr);
  png_image_free(&image);
  return ok != 0;
}

}  // namespace pc
