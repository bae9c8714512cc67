// JPEG through libjpeg. Its errors long-jump back to run_decoder(), which
// therefore holds no object with a destructor; everything that must outlive
// a jump lives in the JpegJob its caller owns.
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "image/decoders.h"
#include "image/light.h"

namespace image {

namespace {

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so libjpeg's pointer to it is one to this
  std::jmp_buf jump;
  std::string message;
};

struct JpegJob {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  jpeg_progress_mgr progress{};
  bool created = false;
  std::vector<std::uint8_t> grey, row;
  int width = 0, height = 0;
  JpegJob() = default;
  JpegJob(const JpegJob&) = delete;
  JpegJob& operator=(const JpegJob&) = delete;
  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Sets the message and jumps back to run_decoder(). No object with a
// destructor may be alive here or in any frame between: messages are built
// in statements of their own before the jump.
[[noreturn]] void jump_back(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

std::string& message_of(j_common_ptr cinfo) { return reinterpret_cast<JpegErrors*>(cinfo->err)->message; }

void set_library_message(j_common_ptr cinfo, const char* prefix) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  message_of(cinfo) = std::string(prefix) + text;
}

[[noreturn]] void on_error(j_common_ptr cinfo) {
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE) {
    // Its coefficients would take more than the memory it may have.
    message_of(cinfo) = "the JPEG picture needs more than " + std::to_string(kJpegMaxMemory >> 20) +
                        " MiB to decode";
  } else {
    set_library_message(cinfo, "the JPEG file cannot be read: ");
  }
  jump_back(cinfo);
}

// Warnings: data that ends early or corrupt entropy-coded data refuse the
// file (libjpeg would go on with grey blocks); the others (extraneous bytes
// before a marker, unknown Adobe transforms, version numbers) do not.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      message_of(cinfo) = "the JPEG file ends early";
      jump_back(cinfo);
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      set_library_message(cinfo, "the JPEG file is corrupt: ");
      jump_back(cinfo);
    default: break;
  }
}

// Called while libjpeg takes in a multi-scan file: a file of very many
// small scans would make it go over its coefficients again for each.
void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kJpegMaxScans) return;
  message_of(cinfo) = "the JPEG file has more than " + std::to_string(kJpegMaxScans) + " scans";
  jump_back(cinfo);
}

// The largest reduction (1, 2, 4, 8) that keeps the region at least as
// large as the hint asks.
int reduction_for(const DecodeHint& hint, int width, int height) {
  if (hint.min_width <= 0 || hint.min_height <= 0) return 1;
  int rw = width, rh = height;
  if (!hint.region.whole()) {
    rw = std::clamp(hint.region.width, 1, width);
    rh = std::clamp(hint.region.height, 1, height);
  }
  int denom = 8;
  while (denom > 1 && (rw / denom < hint.min_width || rh / denom < hint.min_height)) denom /= 2;
  return denom;
}

void grey_row(JpegJob& job, std::uint8_t* dest) {
  const LightTables& t = light_tables();
  const std::uint8_t* src = job.row.data();
  const std::size_t w = static_cast<std::size_t>(job.width);
  switch (job.cinfo.out_color_space) {
    case JCS_GRAYSCALE: std::memcpy(dest, src, w); break;
    case JCS_RGB:
      for (std::size_t x = 0; x < w; ++x, src += 3) dest[x] = grey_of_rgb(t, src[0], src[1], src[2]);
      break;
    case JCS_CMYK: {
      // Adobe's files store CMYK inverted (0 is full ink); libjpeg hands
      // that over unchanged, as it does YCCK converted to CMYK.
      const bool inverted = job.cinfo.saw_Adobe_marker;
      for (std::size_t x = 0; x < w; ++x, src += 4) {
        unsigned c = src[0], m = src[1], y = src[2], k = src[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        // Now 255 means no ink: red = (1 - C)(1 - K), and so on.
        dest[x] = grey_of_rgb(t, static_cast<std::uint8_t>((c * k + 127) / 255),
                              static_cast<std::uint8_t>((m * k + 127) / 255),
                              static_cast<std::uint8_t>((y * k + 127) / 255));
      }
      break;
    }
    default: std::memset(dest, 0, w); break;
  }
}

// Everything between the jump point and the jumps. Only plain values here.
bool run_decoder(JpegJob& job, std::span<const std::uint8_t> bytes, const DecodeHint& hint) {
  jpeg_decompress_struct& cinfo = job.cinfo;
  if (setjmp(job.errors.jump)) return false;
  job.created = true;  // destroying a struct libjpeg failed to create is safe
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(kJpegMaxMemory);
  cinfo.progress = &job.progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // The declared size is bounded by side only: decoded reduced, a larger
  // picture may still keep within kMaxPixels, which is checked below.
  if (cinfo.image_width > static_cast<JDIMENSION>(kMaxSide) || cinfo.image_height > static_cast<JDIMENSION>(kMaxSide)) {
    size_allowed("JPEG", cinfo.image_width, cinfo.image_height, job.errors.message);
    return false;
  }
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; break;
    default: cinfo.out_color_space = JCS_RGB; break;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(
      reduction_for(hint, static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)));
  // Pixels are averaged many to one afterwards: the fast DCT and plain
  // chroma upsampling change nothing that is left then.
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  jpeg_calc_output_dimensions(&cinfo);
  if (!size_allowed("JPEG", cinfo.output_width, cinfo.output_height, job.errors.message)) return false;
  job.width = static_cast<int>(cinfo.output_width);
  job.height = static_cast<int>(cinfo.output_height);
  job.grey.assign(static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height), 0);
  jpeg_start_decompress(&cinfo);
  job.row.assign(static_cast<std::size_t>(cinfo.output_width) * static_cast<std::size_t>(cinfo.output_components), 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[1] = {job.row.data()};
    const JDIMENSION y = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
      job.errors.message = "the JPEG file ends early";
      return false;
    }
    grey_row(job, job.grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(job.width));
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

}  // namespace

bool decode_jpeg(std::span<const std::uint8_t> bytes, Image& out, std::string& error, const DecodeHint& hint) {
  JpegJob job;
  job.cinfo.err = jpeg_std_error(&job.errors.manager);
  job.errors.manager.error_exit = on_error;
  job.errors.manager.emit_message = on_message;
  job.progress.progress_monitor = on_progress;
  if (!run_decoder(job, bytes, hint)) {
    error = job.errors.message;
    return false;
  }
  out.width = job.width;
  out.height = job.height;
  out.source_width = static_cast<int>(job.cinfo.image_width);
  out.source_height = static_cast<int>(job.cinfo.image_height);
  out.grey = std::move(job.grey);
  return true;
}

}  // namespace image
