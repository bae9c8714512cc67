/*
 * Converts 72x14 pictures between the packed 126-byte form and the text bitmap files, and reads
 * either those or PNGs for the simulated phone. Reading goes from a size-limited read to a look at
 * the first bytes, which alone choose between the PNG and the text decoder; the file's extension
 * plays no part. The encoders and the text decoder share one pixel order, left to right and top
 * row first, and reach single bits through the same pair of pixel functions.
 */
#include "host/cli/picture_files.h"

#include <cstring>

#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "host/cli/user_files.h"
#include "pc/host_files.h"

namespace host {
namespace {

// After the signature and version: width 72, height 14, then the words 1, 1, 0
// that other tools write for a one-bit picture.
constexpr std::array<std::uint8_t, 10> kBitmapHeaderTail{0x48, 0x00, 0x0E, 0x00, 0x01,
                                                         0x00, 0x01, 0x00, 0x00, 0x00};

void append_pixels(std::vector<std::uint8_t>& out, const PictureRows& rows) {
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) out.push_back(picture_pixel(rows, x, y) ? '1' : '0');
}

// Low byte first: 262, which is 0x0106, is stored as 06 01. Bits above the 16th are dropped, so
// the caller keeps the value in range.
void append_word(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

bool read_png(const std::string& path, const std::vector<std::uint8_t>& bytes, PictureRows& rows,
              std::string& error) {
  SourcePicture picture;
  std::string why;
  if (!decode_source_picture(bytes, PictureFormat::Png, {}, picture, why)) {
    error = "cannot read PNG '" + path + "': " + why;
    return false;
  }
  // The size is tested before make_picture because that also makes 72x14 rows from pictures of
  // other sizes, and here one must be refused.
  if (picture.grey.width != PICTURE_WIDTH || picture.grey.height != PICTURE_HEIGHT) {
    error = "'" + path + "' is " + std::to_string(picture.grey.width) + "x" + std::to_string(picture.grey.height) +
            ", not 72x14";
    return false;
  }
  return make_picture(picture, {}, rows, error);
}

}  // namespace

// Nine bytes hold a row, leftmost pixel in the top bit: x = 10, y = 2 is byte 2 * 9 + 1 = 19,
// shifted right by 5. Nothing is range-checked; x must be 0..71 and y 0..13.
bool picture_pixel(const PictureRows& rows, int x, int y) {
  return (rows[static_cast<std::size_t>(y * 9 + x / 8)] >> (7 - x % 8)) & 1;
}

void set_picture_pixel(PictureRows& rows, int x, int y, bool on) {
  std::uint8_t& byte = rows[static_cast<std::size_t>(y * 9 + x / 8)];
  std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x % 8));
  byte = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
}

std::vector<std::uint8_t> ngg_bytes(const PictureRows& rows) {
  // These 6 bytes and the 10 of the tail make the 16-byte header; with 1008 pixel characters the
  // file has 1024 bytes.
  std::vector<std::uint8_t> out{'N', 'G', 'G', 0x00, 0x01, 0x00};
  out.insert(out.end(), kBitmapHeaderTail.begin(), kBitmapHeaderTail.end());
  append_pixels(out, rows);
  return out;
}

std::vector<std::uint8_t> nol_bytes(const PictureRows& rows, int mcc, int mnc) {
  std::vector<std::uint8_t> out{'N', 'O', 'L', 0x00, 0x01, 0x00};
  // The two codes sit between the version and the size, which makes the header 20 bytes and the
  // file 1028. Their range is the caller's to check.
  append_word(out, mcc);
  append_word(out, mnc);
  out.insert(out.end(), kBitmapHeaderTail.begin(), kBitmapHeaderTail.end());
  append_pixels(out, rows);
  return out;
}

bool decode_text_bitmap(const std::vector<std::uint8_t>& bytes, PictureRows& rows,
                        std::string& error) {
  bool nol = bytes.size() >= 3 && bytes[0] == 'N' && bytes[1] == 'O' && bytes[2] == 'L';
  return decode_text_bitmap(bytes, nol ? NOL_HEADER_SIZE : NGG_HEADER_SIZE, rows, error);
}

bool decode_text_bitmap(const std::vector<std::uint8_t>& bytes, std::size_t header, PictureRows& rows,
                        std::string& error) {
  // Only a minimum length is asked for: bytes after the 1008th pixel character are ignored, and so
  // are the width and height in the header.
  if (bytes.size() < header + PIXEL_CHARACTERS) {
    error = "too short for a 72x14 text bitmap (" + std::to_string(bytes.size()) + " bytes)";
    return false;
  }
  // Decoded into a local picture, so a bad character halfway leaves the caller's rows as they
  // were.
  PictureRows decoded{};
  for (std::size_t i = 0; i < PIXEL_CHARACTERS; ++i) {
    std::uint8_t ch = bytes[header + i];
    if (ch != '0' && ch != '1') {
      error = "pixel character " + std::to_string(i) + " is neither '0' nor '1'";
      return false;
    }
    // Character 100, for example, is x = 28 in row 1.
    set_picture_pixel(decoded, static_cast<int>(i % 72), static_cast<int>(i / 72), ch == '1');
  }
  rows = decoded;
  return true;
}

bool read_picture_file(const std::string& path, PictureRows& rows, std::string& error) {
  std::vector<std::uint8_t> bytes;
  // A missing file and a refused one both end here; the reader's own message in `error` tells them
  // apart.
  if (pc::read_host_file(path, PHONE_PICTURE_LIMIT, bytes, error) != pc::HostRead::Done) return false;
  return decode_picture_file(path, bytes, rows, error);
}

bool decode_picture_file(const std::string& path, const std::vector<std::uint8_t>& bytes, PictureRows& rows,
                         std::string& error) {
  static constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The length is tested first so that memcmp never reads past the end of a shorter file.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0)
    return read_png(path, bytes, rows, error);
  std::string why;
  if (!decode_text_bitmap(bytes, rows, why)) {
    error = "'" + path + "': " + why;
    return false;
  }
  return true;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::string& error) {
  // The `true` is the force argument: an existing file may be replaced.
  return write_new_file(path, bytes, true, error);
}

PictureRows builtin_test_picture() {
  PictureRows rows{};
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      bool frame = x == 0 || y == 0 || x == PICTURE_WIDTH - 1 || y == PICTURE_HEIGHT - 1;
      // The stripes keep two clear pixels from the frame on all sides. Two of every six pixels
      // along a row are set, shifted by one per row: in row 3, x = 3 and 4 are set, then 9 and 10.
      bool stripe = x >= 3 && x <= 68 && y >= 3 && y <= 10 && (x + y) % 6 < 2;
      set_picture_pixel(rows, x, y, frame || stripe);
    }
  return rows;
}

}  // namespace host
