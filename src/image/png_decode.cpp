// PNG through libpng's row interface: libpng expands every bit depth,
// colour type and transparency to 8-bit grey or RGB with or without alpha,
// in sRGB (a gAMA chunk's encoding converted), and the pixels are turned to
// grey here as for every other format. Interlaced files are read pass by
// pass, each pass's pixels put straight where they belong, so no picture
// but the grey one is ever held.
//
// libpng reports errors by long-jumping back to run_decoder(), which
// therefore holds no object with a destructor; what must outlive a jump is
// in the PngJob its caller owns.
#include <png.h>

#include <algorithm>
#include <cstring>

#include "image/decoders.h"
#include "image/light.h"

namespace image {

namespace {

constexpr png_alloc_size_t kPngMaxChunk = 8 * 1024 * 1024;

struct PngJob {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  std::string message;
  std::vector<std::uint8_t> grey, row;
  int width = 0, height = 0;
  PngJob() = default;
  PngJob(const PngJob&) = delete;
  PngJob& operator=(const PngJob&) = delete;
  ~PngJob() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  // A message set before the jump (the input ran out) is kept.
  if (job->message.empty()) job->message = std::string("the PNG file cannot be read: ") + (text ? text : "");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_input(png_structp png, png_bytep data, png_size_t length) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (job->bytes.size() - job->at < length) {
    job->message = "the PNG file ends early";
    png_error(png, "ends early");
  }
  std::memcpy(data, job->bytes.data() + job->at, length);
  job->at += length;
}

// One row of `count` pixels of `channels` 8-bit samples into grey, every
// `step`-th pixel of `dest`.
void grey_pixels(const std::uint8_t* src, int channels, std::size_t count, std::uint8_t* dest, std::size_t step) {
  const LightTables& t = light_tables();
  for (std::size_t i = 0; i < count; ++i, src += channels, dest += step) {
    switch (channels) {
      case 1: *dest = src[0]; break;
      case 2: *dest = grey_over_white(t, src[0], src[1]); break;
      case 3: *dest = grey_of_rgb(t, src[0], src[1], src[2]); break;
      default: *dest = grey_over_white(t, grey_of_rgb(t, src[0], src[1], src[2]), src[3]); break;
    }
  }
}

// Everything between the jump point and the jumps. Only plain values here.
bool run_decoder(PngJob& job) {
  png_structp png = job.png;
  png_infop info = job.info;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &job, read_input);
  // An ancillary chunk is held whole while libpng reads it: a declared
  // length of gigabytes must not be believed. (The pixels are streamed.)
  png_set_chunk_malloc_max(png, kPngMaxChunk);
  png_set_chunk_cache_max(png, 256);
#ifdef VEK_FUZZ_BUILD
  // Fuzzing: checksums taken as they come, so mutated files reach the
  // decoding behind them. A build for use always checks them.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!size_allowed("PNG", w, h, job.message)) return false;
  job.width = static_cast<int>(w);
  job.height = static_cast<int>(h);

  png_set_expand(png);      // palette to RGB, grey of 1, 2, 4 bits to 8, tRNS to alpha
  png_set_scale_16(png);    // 16 bits to 8, rounded
  // Out in sRGB, alpha not premultiplied; a file without gamma information
  // (16-bit ones too) counts as sRGB already.
  png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
  const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  job.grey.assign(static_cast<std::size_t>(w) * h, 255);
  job.row.assign(png_get_rowbytes(png, info), 0);
  if (!interlaced) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(png, job.row.data(), nullptr);
      grey_pixels(job.row.data(), channels, w, job.grey.data() + static_cast<std::size_t>(y) * w, 1);
    }
  } else {
    // Each pass is a small picture of its own, every `step`-th pixel of
    // every `step`-th row from an offset; libpng skips empty passes.
    for (int pass = 0; pass < 7; ++pass) {
      const png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
      if (cols == 0 || rows == 0) continue;
      const std::size_t x0 = PNG_PASS_START_COL(pass), dx = std::size_t{1} << PNG_PASS_COL_SHIFT(pass);
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(png, job.row.data(), nullptr);
        const std::size_t y = PNG_ROW_FROM_PASS_ROW(r, pass);
        grey_pixels(job.row.data(), channels, cols, job.grey.data() + y * w + x0, dx);
      }
    }
  }
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

bool decode_png(std::span<const std::uint8_t> bytes, Image& out, std::string& error) {
  PngJob job;
  job.bytes = bytes;
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (job.png) job.info = png_create_info_struct(job.png);
  if (!job.png || !job.info) {
    error = "libpng cannot be set up";
    return false;
  }
  if (!run_decoder(job)) {
    error = job.message.empty() ? "the PNG file cannot be read" : job.message;
    return false;
  }
  out.width = out.source_width = job.width;
  out.height = out.source_height = job.height;
  out.grey = std::move(job.grey);
  return true;
}

}  // namespace image
