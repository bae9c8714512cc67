// Windows and OS/2 BMP, read here field by field. Every offset is checked
// against the file before it is read; the size fields are taken whole as
// the 32-bit signed numbers they are, so a huge or negative value is seen as
// such and refused before anything is allocated.
#include <algorithm>
#include <array>
#include <bit>

#include "image/decoders.h"
#include "image/light.h"

namespace image {

namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

std::uint32_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::int32_t i32(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int32_t>(u32(b, at)); }

// One channel of a bit-field pixel, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;
  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  std::uint8_t of(std::uint32_t pixel) const {
    if (!max) return 0;
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

struct Header {
  std::size_t data_offset = 0, header_size = 0, table_at = 0;
  std::int64_t width = 0, height = 0;  // height as stored: negative for top-down rows
  unsigned bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
  std::array<std::uint32_t, 4> masks{};  // red, green, blue, alpha
  bool has_masks = false;
  std::size_t entry_size = 4;  // colour table entry
};

bool fail(std::string& error, const std::string& why) {
  error = "the BMP file " + why;
  return false;
}

bool read_header(std::span<const std::uint8_t> b, Header& h, std::string& error) {
  if (b.size() < 18 || b[0] != 'B' || b[1] != 'M') return fail(error, "ends early or is no BMP file");
  h.data_offset = u32(b, 10);
  h.header_size = u32(b, 14);
  if (h.header_size == 12) {  // OS/2 1.x core header: unsigned 16-bit sizes
    if (b.size() < 26) return fail(error, "ends early");
    h.width = u16(b, 18);
    h.height = u16(b, 20);
    h.bits = u16(b, 24);
    h.entry_size = 3;
  } else if (h.header_size == 40 || h.header_size == 52 || h.header_size == 56 || h.header_size == 64 ||
             h.header_size == 108 || h.header_size == 124) {
    if (b.size() < 14 + h.header_size) return fail(error, "ends early");
    h.width = i32(b, 18);
    h.height = i32(b, 22);
    h.bits = u16(b, 28);
    h.compression = u32(b, 30);
    h.colours_used = u32(b, 46);
    // OS/2 2.x numbers its own compressions from 3 on.
    if (h.header_size == 64 && h.compression > kRle4)
      return fail(error, "uses OS/2 compression " + std::to_string(h.compression) + ", which is not read");
    if (h.header_size >= 52) {
      for (std::size_t i = 0; i < (h.header_size >= 56 ? 4u : 3u); ++i) h.masks[i] = u32(b, 54 + 4 * i);
      h.has_masks = true;
    }
  } else {
    return fail(error, "has a header of " + std::to_string(h.header_size) + " bytes, which is not read");
  }
  h.table_at = 14 + h.header_size;
  if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
    if (h.header_size == 40) {  // the masks follow the header
      const std::size_t n = h.compression == kAlphaBitfields ? 4 : 3;
      if (b.size() < h.table_at + 4 * n) return fail(error, "ends early");
      for (std::size_t i = 0; i < n; ++i) h.masks[i] = u32(b, h.table_at + 4 * i);
      h.table_at += 4 * n;
      h.has_masks = true;
    }
  }
  return true;
}

bool check_header(const Header& h, std::span<const std::uint8_t> b, std::string& error) {
  if (h.width <= 0) return fail(error, "gives a width of " + std::to_string(h.width));
  if (h.height == 0) return fail(error, "gives a height of 0");
  if (!size_allowed("BMP", h.width, h.height < 0 ? -h.height : h.height, error)) return false;
  switch (h.bits) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return fail(error, "has " + std::to_string(h.bits) + " bits a pixel, which is not read");
  }
  switch (h.compression) {
    case kRgb: break;
    case kRle8:
      if (h.bits != 8) return fail(error, "is RLE8 compressed with " + std::to_string(h.bits) + " bits a pixel");
      break;
    case kRle4:
      if (h.bits != 4) return fail(error, "is RLE4 compressed with " + std::to_string(h.bits) + " bits a pixel");
      break;
    case kBitfields:
    case kAlphaBitfields:
      if (h.bits != 16 && h.bits != 32) return fail(error, "has bit fields with " + std::to_string(h.bits) + " bits a pixel");
      break;
    default: return fail(error, "uses compression " + std::to_string(h.compression) + ", which is not read");
  }
  if (h.data_offset >= b.size()) return fail(error, "ends before its pixels");
  return true;
}

// Grey of each colour table entry; entries past the table are black.
bool read_table(const Header& h, std::span<const std::uint8_t> b, std::array<std::uint8_t, 256>& grey,
                std::string& error) {
  const std::size_t full = std::size_t{1} << h.bits;
  const std::size_t count = h.colours_used && h.colours_used < full ? h.colours_used : full;
  if (h.table_at + count * h.entry_size > b.size()) return fail(error, "ends inside its colour table");
  const LightTables& t = light_tables();
  grey.fill(0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = h.table_at + i * h.entry_size;  // blue, green, red
    grey[i] = grey_of_rgb(t, b[at + 2], b[at + 1], b[at]);
  }
  return true;
}

// Row y of the file (0 is the first stored row) as a row of the picture.
std::size_t picture_row(const Header& h, std::size_t y, std::size_t rows) {
  return h.height < 0 ? y : rows - 1 - y;
}

bool read_plain(const Header& h, std::span<const std::uint8_t> b, const std::array<std::uint8_t, 256>& table,
                std::vector<std::uint8_t>& grey, std::string& error) {
  const auto w = static_cast<std::size_t>(h.width);
  const auto rows = static_cast<std::size_t>(h.height < 0 ? -h.height : h.height);
  const std::size_t row_bytes = (w * h.bits + 7) / 8, stride = (w * h.bits + 31) / 32 * 4;
  // The last row may go without its padding.
  const std::size_t need = stride * (rows - 1) + row_bytes;
  if (b.size() - h.data_offset < need)
    return fail(error, "is shorter than its picture (" + std::to_string(h.width) + "x" + std::to_string(rows) +
                           " pixels need " + std::to_string(h.data_offset + need) + " bytes, the file has " +
                           std::to_string(b.size()) + ")");
  const LightTables& t = light_tables();
  std::array<Channel, 4> ch;
  bool use_alpha = false;
  if (h.bits == 16 || h.bits == 32) {
    if (h.compression == kBitfields || h.compression == kAlphaBitfields) {
      for (std::size_t i = 0; i < 4; ++i) ch[i] = Channel(h.masks[i]);
    } else if (h.bits == 16) {
      ch = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel(0)};
    } else {
      ch = {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF), Channel(0)};
    }
    // An alpha field whose pixels are all 0 was written by a program that
    // does not use it: the picture is opaque, not invisible.
    if (ch[3].max) {
      const std::size_t px = h.bits / 8;
      for (std::size_t y = 0; y < rows && !use_alpha; ++y) {
        const std::uint8_t* src = b.data() + h.data_offset + y * stride;
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t v = px == 2 ? static_cast<std::uint32_t>(src[2 * x] | src[2 * x + 1] << 8)
                                          : u32(b, h.data_offset + y * stride + 4 * x);
          if (v & ch[3].mask) {
            use_alpha = true;
            break;
          }
        }
      }
    }
  }
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t at = h.data_offset + y * stride;
    const std::uint8_t* src = b.data() + at;
    std::uint8_t* dest = grey.data() + picture_row(h, y, rows) * w;
    switch (h.bits) {
      case 1:
        for (std::size_t x = 0; x < w; ++x) dest[x] = table[(src[x / 8] >> (7 - x % 8)) & 1];
        break;
      case 4:
        for (std::size_t x = 0; x < w; ++x) dest[x] = table[(src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF];
        break;
      case 8:
        for (std::size_t x = 0; x < w; ++x) dest[x] = table[src[x]];
        break;
      case 24:
        for (std::size_t x = 0; x < w; ++x) dest[x] = grey_of_rgb(t, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
      default: {  // 16 and 32 bits
        for (std::size_t x = 0; x < w; ++x) {
          const std::uint32_t v = h.bits == 16 ? static_cast<std::uint32_t>(src[2 * x] | src[2 * x + 1] << 8)
                                               : u32(b, at + 4 * x);
          const std::uint8_t g = grey_of_rgb(t, ch[0].of(v), ch[1].of(v), ch[2].of(v));
          dest[x] = use_alpha ? grey_over_white(t, g, ch[3].of(v)) : g;
        }
      }
    }
  }
  return true;
}

// RLE8 and RLE4: runs and literal stretches of indices, with end-of-line,
// end-of-picture and delta escapes. Pixels past a row's end are dropped;
// pixels never drawn stay white. The data must reach its end-of-picture
// escape or fill every row.
bool read_rle(const Header& h, std::span<const std::uint8_t> b, const std::array<std::uint8_t, 256>& table,
              std::vector<std::uint8_t>& grey, std::string& error) {
  const auto w = static_cast<std::size_t>(h.width);
  const auto rows = static_cast<std::size_t>(h.height < 0 ? -h.height : h.height);
  const bool four = h.compression == kRle4;
  std::fill(grey.begin(), grey.end(), std::uint8_t{255});
  std::size_t at = h.data_offset, x = 0, y = 0;
  auto put = [&](std::uint8_t index) {
    if (x < w && y < rows) grey[picture_row(h, y, rows) * w + x] = table[index];
    ++x;
  };
  const auto cut_short = [&] { return fail(error, "ends inside its compressed pixels"); };
  while (y < rows) {
    if (b.size() - at < 2) return cut_short();
    const unsigned count = b[at], value = b[at + 1];
    at += 2;
    if (count > 0) {  // a run
      for (unsigned i = 0; i < count && x < w; ++i)
        put(static_cast<std::uint8_t>(four ? (i % 2 ? value & 0xF : value >> 4) : value));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      return true;
    } else if (value == 2) {  // move right and up (on to later rows)
      if (b.size() - at < 2) return cut_short();
      x += b[at];
      y += b[at + 1];
      at += 2;
    } else {  // `value` indices stored as they are, padded to 16 bits
      const std::size_t bytes = four ? (value + 1) / 2 : value, padded = (bytes + 1) / 2 * 2;
      if (b.size() - at < padded) return cut_short();
      for (unsigned i = 0; i < value; ++i) {
        const std::uint8_t byte = b[at + (four ? i / 2 : i)];
        put(static_cast<std::uint8_t>(four ? (i % 2 ? byte & 0xF : byte >> 4) : byte));
      }
      at += padded;
    }
  }
  return true;
}

}  // namespace

bool decode_bmp(std::span<const std::uint8_t> bytes, Image& out, std::string& error) {
  Header h;
  if (!read_header(bytes, h, error) || !check_header(h, bytes, error)) return false;
  std::array<std::uint8_t, 256> table{};
  if (h.bits <= 8 && !read_table(h, bytes, table, error)) return false;
  const int width = static_cast<int>(h.width), height = static_cast<int>(h.height < 0 ? -h.height : h.height);
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const bool ok = h.compression == kRle8 || h.compression == kRle4 ? read_rle(h, bytes, table, grey, error)
                                                                   : read_plain(h, bytes, table, grey, error);
  if (!ok) return false;
  out.width = out.source_width = width;
  out.height = out.source_height = height;
  out.grey = std::move(grey);
  return true;
}

}  // namespace image
