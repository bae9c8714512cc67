// Arbitrary bytes as a PNG, a BMP and a text bitmap (72x14, and of the size
// its header gives) for the host's picture files (convert, send, dropped
// files): decoding never reads or writes out of bounds, and a picture
// decoded is written and read back unchanged.
#include <cstdlib>
#include <vector>

#include "host/cli/picture_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  const std::optional<host::Point> at =
      size >= 2 ? std::optional<host::Point>(host::Point{data[0] % 80, data[1] % 20}) : std::nullopt;
  // A PNG (any of the image library's pictures) of at most two grey levels,
  // and a BMP the program imports, as one-bit bitmaps.
  auto decode_two_level = [](const std::vector<std::uint8_t>& file, host::Bitmap& out, std::string& why) {
    host::SourcePicture source;
    if (!host::decode_source_picture(file, host::PictureFormat::Png, {}, source, why) || !source.one_bit) return false;
    if (source.grey.width > 0) return host::two_level_bitmap(source.grey, out);
    out = source.bitmap;
    return true;
  };
  for (int format = 0; format < 2; ++format) {
    host::Bitmap bitmap;
    const bool ok = format == 0 ? decode_two_level(bytes, bitmap, error) : host::decode_bmp(bytes, bitmap, error);
    if (!ok) continue;
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height))
      std::abort();
    host::PictureRows rows{};
    (void)host::take_picture(bitmap, at, rows, error);
    (void)host::take_picture(bitmap, std::nullopt, rows, error);
    // An empty BMP passes the import's checks; it makes no PNG.
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width * bitmap.height > 64000) continue;
    host::Bitmap again;
    std::vector<std::uint8_t> png;
    if (!host::png_bytes(bitmap, 1, png, error) || !decode_two_level(png, again, error) ||
        again.pixels != bitmap.pixels)
      std::abort();
    if (bitmap.width <= 320 && bitmap.height <= 200) {
      const std::vector<std::uint8_t> bmp = host::bmp_bytes(bitmap);
      if (!host::decode_bmp(bmp, again, error) || again.pixels != bitmap.pixels) std::abort();
    }
  }
  for (std::size_t header : {host::NGG_HEADER_SIZE, host::NOL_HEADER_SIZE}) {
    host::PictureRows rows{}, back{};
    if (!host::decode_text_bitmap(bytes, header, rows, error)) continue;
    if (!host::decode_text_bitmap(host::ngg_bytes(rows), host::NGG_HEADER_SIZE, back, error) || back != rows)
      std::abort();
  }
  // At the size the header gives: exactly the pixels the file holds.
  for (std::size_t header : {host::NGG_HEADER_SIZE, host::NOL_HEADER_SIZE}) {
    host::Bitmap bitmap;
    if (!host::decode_sized_text_bitmap(bytes, header, bitmap, error)) continue;
    if (bitmap.pixels.size() + header != size) std::abort();
    host::PictureRows rows{};
    (void)host::take_picture(bitmap, at, rows, error);
  }
  return 0;
}
