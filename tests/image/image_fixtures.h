#pragma once
// Picture files made in memory for the image tests, with the libraries'
// own encoders (libpng, libjpeg, giflib) and a BMP writer that can also
// write what no ordinary writer would. Also the tests' own reckoning of
// grey levels, independent of the library's tables.
#include <gif_lib.h>
#include <png.h>
#include <stdio.h>  // before jpeglib.h

#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/bitmap.h"

namespace image_test {

using Bytes = std::vector<std::uint8_t>;

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};
using PixelFn = std::function<Rgba(int x, int y)>;

// --- Reckoning light the long way ---------------------------------------

inline double lin(double level) {
  const double e = level / 255.0;
  return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}
inline double level_of(double linear) {
  const double l = std::fmin(1.0, std::fmax(0.0, linear));
  return 255.0 * (l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055);
}
// The linear light a person sees of a colour with alpha over white.
inline double light_of(Rgba c) {
  const double y = 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
  const double a = c.a / 255.0;
  return a * y + (1 - a);
}
inline double grey_of(Rgba c) { return level_of(light_of(c)); }

inline double dark_share(const image::Bitmap& b) {
  int n = 0;
  for (const auto p : b.pixels) n += p;
  return b.pixels.empty() ? 0 : static_cast<double>(n) / static_cast<double>(b.pixels.size());
}

// --- PNG ----------------------------------------------------------------

struct PngRecipe {
  int width = 8, height = 8;
  int colour_type = PNG_COLOR_TYPE_RGB;  // any of libpng's
  int bit_depth = 8;
  bool interlace = false;
  double gamma = 0;  // written as gAMA when not 0 (1.0: the samples are linear light)
  // For PNG_COLOR_TYPE_PALETTE: the palette (alpha below 255 goes to tRNS),
  // and each pixel's index.
  std::vector<Rgba> palette = {};
  std::function<int(int x, int y)> index = {};
  PixelFn pixel = {};  // for the other types: grey types take r
};

inline Bytes make_png(const PngRecipe& s) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes out;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng could not write the fixture");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.bit_depth,
               s.colour_type, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s.gamma > 0) png_set_gAMA(png, info, s.gamma);
  std::vector<png_color> colours;
  std::vector<png_byte> alphas;
  if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
    for (const Rgba& c : s.palette) {
      colours.push_back({c.r, c.g, c.b});
      alphas.push_back(c.a);
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
  }
  png_write_info(png, info);
  const int channels = s.colour_type == PNG_COLOR_TYPE_GRAY        ? 1
                       : s.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : s.colour_type == PNG_COLOR_TYPE_RGB        ? 3
                       : s.colour_type == PNG_COLOR_TYPE_RGBA       ? 4
                                                                    : 1;
  const int bits = s.bit_depth;
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(s.height));
  for (int y = 0; y < s.height; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    row.assign(static_cast<std::size_t>((s.width * channels * bits + 7) / 8), 0);
    std::size_t bit = 0;
    auto put = [&](unsigned v8) {  // an 8-bit value at the file's depth
      if (bits == 16) {
        row[bit / 8] = static_cast<png_byte>(v8);
        row[bit / 8 + 1] = static_cast<png_byte>(v8);  // v * 257
      } else if (bits == 8) {
        row[bit / 8] = static_cast<png_byte>(v8);
      } else {
        const unsigned v = v8 >> (8 - bits);
        row[bit / 8] = static_cast<png_byte>(row[bit / 8] | v << (8 - bits - bit % 8));
      }
      bit += static_cast<std::size_t>(bits);
    };
    for (int x = 0; x < s.width; ++x) {
      if (s.colour_type == PNG_COLOR_TYPE_PALETTE) {
        // The index as it is, not scaled.
        const auto v = static_cast<unsigned>(s.index(x, y));
        if (bits == 8) row[bit / 8] = static_cast<png_byte>(v);
        else row[bit / 8] = static_cast<png_byte>(row[bit / 8] | v << (8 - bits - bit % 8));
        bit += static_cast<std::size_t>(bits);
        continue;
      }
      const Rgba c = s.pixel(x, y);
      if (channels == 1 || channels == 2) put(c.r);
      if (channels >= 3) put(c.r), put(c.g), put(c.b);
      if (channels == 2 || channels == 4) put(c.a);
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// --- JPEG ---------------------------------------------------------------

struct JpegRecipe {
  int width = 8, height = 8;
  int components = 3;  // 1 grey, 3 colour (YCbCr in the file), 4 CMYK (Adobe, inverted)
  int quality = 95;
  bool progressive = false;
  // Progressive with a scan of its own for each AC coefficient of each
  // component: 3 + 3 * 63 scans.
  bool one_scan_per_coefficient = false;
  PixelFn pixel = {};  // for CMYK: r, g, b are C, M, Y as ink 0..255 and a is K
};

inline Bytes make_jpeg(const JpegRecipe& s) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(s.width);
  cinfo.image_height = static_cast<JDIMENSION>(s.height);
  cinfo.input_components = s.components;
  cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  if (s.progressive) jpeg_simple_progression(&cinfo);
  std::vector<jpeg_scan_info> scans;
  if (s.one_scan_per_coefficient) {
    for (int c = 0; c < s.components; ++c) scans.push_back({1, {c, 0, 0, 0}, 0, 0, 0, 0});
    for (int c = 0; c < s.components; ++c)
      for (int k = 1; k < 64; ++k) scans.push_back({1, {c, 0, 0, 0}, k, k, 0, 0});
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(s.width * s.components));
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < s.width; ++x) {
      const Rgba c = s.pixel(x, y);
      JSAMPLE* p = row.data() + x * s.components;
      if (s.components == 1) p[0] = c.r;
      else if (s.components == 3) p[0] = c.r, p[1] = c.g, p[2] = c.b;
      else  // Adobe's convention, which libjpeg writes: 255 is no ink
        p[0] = static_cast<JSAMPLE>(255 - c.r), p[1] = static_cast<JSAMPLE>(255 - c.g),
        p[2] = static_cast<JSAMPLE>(255 - c.b), p[3] = static_cast<JSAMPLE>(255 - c.a);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

// --- GIF ----------------------------------------------------------------

struct GifFrame {
  int left = 0, top = 0, width = 8, height = 8;
  bool interlace = false;
  int transparent = -1;
  std::function<int(int x, int y)> index = {};
};

struct GifRecipe {
  int width = 8, height = 8;  // the logical screen
  std::vector<Rgba> palette = {};  // global; a power of two in size
  std::vector<GifFrame> frames = {};
};

inline Bytes make_gif(const GifRecipe& s) {
  Bytes out;
  int err = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* data, int n) {
        auto* o = static_cast<Bytes*>(g->UserData);
        o->insert(o->end(), data, data + n);
        return n;
      },
      &err);
  if (!gif) throw std::runtime_error("giflib could not start the fixture");
  std::vector<GifColorType> colours;
  for (const Rgba& c : s.palette) colours.push_back({c.r, c.g, c.b});
  ColorMapObject* map = GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, s.width, s.height, 8, 0, map);
  for (const GifFrame& f : s.frames) {
    GraphicsControlBlock control{};
    control.DelayTime = 10;
    control.TransparentColor = f.transparent;
    GifByteType ext[4];
    const auto n = EGifGCBToExtension(&control, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr);
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    std::vector<GifPixelType> line(static_cast<std::size_t>(f.width));
    for (int pass = 0; pass < (f.interlace ? 4 : 1); ++pass) {
      for (int y = f.interlace ? kStart[pass] : 0; y < f.height; y += f.interlace ? kStep[pass] : 1) {
        for (int x = 0; x < f.width; ++x) line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(f.index(x, y));
        EGifPutLine(gif, line.data(), f.width);
      }
    }
  }
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// --- BMP ----------------------------------------------------------------

inline void put_le(Bytes& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

struct BmpRecipe {
  std::int32_t width = 8, height = 8;  // as stored: a negative height is top-down
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;  // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
  std::uint32_t header_size = 40;
  std::vector<Rgba> palette = {};               // written as the colour table
  std::vector<std::uint32_t> masks = {};       // after a 40-byte header, or in a larger one
  Bytes pixels = {};                           // the pixel data as stored
};

inline Bytes make_bmp(const BmpRecipe& s) {
  const std::size_t masks_after = s.header_size == 40 ? s.masks.size() * 4 : 0;
  const std::size_t table_at = 14 + s.header_size + masks_after;
  const std::size_t entry = s.header_size == 12 ? 3 : 4;
  const std::size_t data_at = table_at + s.palette.size() * entry;
  Bytes out(data_at + s.pixels.size(), 0);
  out[0] = 'B';
  out[1] = 'M';
  put_le(out, 2, static_cast<std::uint32_t>(out.size()), 4);
  put_le(out, 10, static_cast<std::uint32_t>(data_at), 4);
  put_le(out, 14, s.header_size, 4);
  if (s.header_size == 12) {
    put_le(out, 18, static_cast<std::uint32_t>(s.width), 2);
    put_le(out, 20, static_cast<std::uint32_t>(s.height), 2);
    put_le(out, 22, 1, 2);
    put_le(out, 24, s.bits, 2);
  } else {
    put_le(out, 18, static_cast<std::uint32_t>(s.width), 4);
    put_le(out, 22, static_cast<std::uint32_t>(s.height), 4);
    put_le(out, 26, 1, 2);
    put_le(out, 28, s.bits, 2);
    put_le(out, 30, s.compression, 4);
    put_le(out, 34, static_cast<std::uint32_t>(s.pixels.size()), 4);
    put_le(out, 46, static_cast<std::uint32_t>(s.palette.size()), 4);
    for (std::size_t i = 0; i < s.masks.size(); ++i) {
      const std::size_t at = s.header_size == 40 ? 14 + 40 + 4 * i : 54 + 4 * i;
      put_le(out, at, s.masks[i], 4);
    }
  }
  for (std::size_t i = 0; i < s.palette.size(); ++i) {
    out[table_at + i * entry] = s.palette[i].b;
    out[table_at + i * entry + 1] = s.palette[i].g;
    out[table_at + i * entry + 2] = s.palette[i].r;
  }
  std::copy(s.pixels.begin(), s.pixels.end(), out.begin() + static_cast<std::ptrdiff_t>(data_at));
  return out;
}

// Uncompressed pixel rows as a BMP stores them: bottom row first unless
// top-down, each padded to 4 bytes. `value(x, y)` is the pixel's index or
// its 16/24/32-bit value; y counts from the top.
inline Bytes bmp_rows(int width, int height, int bits, bool top_down, const std::function<std::uint32_t(int, int)>& value) {
  const std::size_t stride = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  Bytes out(stride * static_cast<std::size_t>(height), 0);
  for (int row = 0; row < height; ++row) {
    const int y = top_down ? row : height - 1 - row;
    std::uint8_t* p = out.data() + static_cast<std::size_t>(row) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, y);
      if (bits < 8) {
        const int bit = x * bits;
        p[bit / 8] = static_cast<std::uint8_t>(p[bit / 8] | v << (8 - bits - bit % 8));
      } else {
        for (int i = 0; i < bits / 8; ++i) p[x * (bits / 8) + i] = static_cast<std::uint8_t>(v >> (8 * i));
      }
    }
  }
  return out;
}

// RLE8 or RLE4 data: each row as runs of equal indices (at most 255, and
// for RLE4 runs of one index), an end-of-line after each row and the
// end-of-picture escape. Rows bottom first.
inline Bytes bmp_rle(int width, int height, bool four, const std::function<int(int, int)>& index) {
  Bytes out;
  for (int row = 0; row < height; ++row) {
    const int y = height - 1 - row;
    for (int x = 0; x < width;) {
      const int v = index(x, y);
      int n = 1;
      while (x + n < width && n < 255 && index(x + n, y) == v) ++n;
      out.push_back(static_cast<std::uint8_t>(n));
      out.push_back(static_cast<std::uint8_t>(four ? (v << 4 | v) : v));
      x += n;
    }
    out.push_back(0);
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(1);
  return out;
}

}  // namespace image_test
