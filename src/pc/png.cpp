// PNG snapshot of the screen, one image pixel per screen pixel, made with
// libpng's simplified writer.
#include <png.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "pc/vga.h"

namespace pc {

bool screen_png(const Vga& vga, std::vector<std::uint8_t>& out) {
  const int w = vga.width(), h = vga.height();
  // Three bytes per pixel, rows from the top without padding: 320 by 200 takes 192000 bytes.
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
  // libpng wants the structure zeroed, with the version set, before its first use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(w);
  image.height = static_cast<png_uint_32>(h);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // This libpng macro takes the address of `image` and `size` itself; it does a trial write
  // without a buffer just to learn the size.
  bool ok = png_image_write_get_memory_size(image, size, 0, rgb.data(), w * 3, nullptr) != 0;
  if (ok) {
    out.resize(size);
    ok = png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), w * 3, nullptr) != 0;
    // The second call sets `size` to the bytes really written; a failed write leaves `out` empty.
    out.resize(ok ? size : 0);
  }
  png_image_free(&image);
  return ok;
}

bool write_png(const Vga& vga, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!screen_png(vga, bytes)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffered bytes, so a full disk may show only now; the state is therefore
  // tested afterwards.
  file.close();
  return !file.fail();
}

}  // namespace pc
