#pragma once
// The picture files vekpaint reads and writes outside the program: the text
// bitmaps (.NGG, .NOL), Windows BMP, PNG, JPEG and GIF (read only), and one
// slot of a picture bank ("VEK.14:A" .. ":R", bank_file.h). A file to write
// has its format by its extension; a file to read is found as the program
// finds its files (find_name, user_files.h), a .ngg or .nol read as a text
// bitmap and any other by its first bytes.
//
// Reading gives the picture as it is in the file (read_source_picture): a
// text bitmap of the size its header gives, a bank slot as the program reads
// it, a BMP that passes the program's own import checks (its size fields read
// whole) as its one-bit pixels (the index whose colour in the table is dark
// is set; index 1 when the file has no table, as the program takes it), and
// any other picture as the image library decodes it (image.h: PNG, JPEG, GIF
// and BMP of any size, depth and colour, as grey levels, alpha over white).
// A decoded picture of at most two grey levels counts as one bit a pixel as
// well: the darker level set, a picture of one level set when it is dark
// (below 128). How the 72x14 picture is made from it is picture_logo.h.
//
// Writing: NGG and NOL byte for byte as other tools write them (picture_files.h),
// a 1-bit BMP whose colour table makes index 0 white and index 1 black (a set
// pixel is a 1 bit, as the program's import takes it), a 1-bit greyscale PNG,
// black on white as the phone shows the picture.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/picture_files.h"
#include "image/image.h"

namespace host {

// Jpeg, Gif and Unknown (a name that does not tell: the first bytes do) are
// read only.
enum class PictureFormat { Ngg, Nol, Bmp, Png, BankSlot, Jpeg, Gif, Unknown };

// Where a picture is read from or written to.
struct PictureTarget {
  PictureFormat format = PictureFormat::Ngg;
  std::string path;  // the file; for a bank slot the bank file
  int slot = -1;     // 0 .. 17 (A .. R) for a bank slot
};

// "PATH.ngg", "PATH.NOL", "x.bmp", "x.png" (any case) or "BANK:A" .. "BANK:R"
// (a bank of any name): a picture to write. False with a message for
// anything else.
bool parse_picture_target(const std::string& text, PictureTarget& out, std::string& error);
// A picture to read: the same, and "x.jpg", "x.jpeg", "x.gif"; any other
// name is a file of the format its first bytes tell (Unknown). False only
// for an empty name.
bool parse_source_target(const std::string& text, PictureTarget& out, std::string& error);

struct NetworkCode {
  int mcc = 0;  // 0 .. 999
  int mnc = 0;  // 0 .. 99
  bool operator==(const NetworkCode&) const = default;
};
// "MCC-MNC", e.g. "466-99" or "262-1". False when not in range.
bool parse_network_code(std::string_view text, NetworkCode& out);
bool network_code_in_range(int mcc, int mnc);

// A one-bit bitmap of any size, row after row, 1 for a set (dark) pixel.
struct Bitmap {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  bool at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] != 0;
  }
};

// The largest BMP the program's import takes.
inline constexpr int BMP_MAX_WIDTH = 320;
inline constexpr int BMP_MAX_HEIGHT = 200;
// The largest --scale of a PNG written.
inline constexpr int PNG_MAX_SCALE = 32;

// A BMP the program's import takes, its width and height read as the whole
// 32-bit fields: 1 .. 320 by 1 .. 200, rows stored bottom row first.
bool decode_bmp(const std::vector<std::uint8_t>& bytes, Bitmap& out, std::string& error);
// A text bitmap of the size its header gives (`header` NGG_HEADER_SIZE: the
// width and height words at bytes 6 and 8; NOL_HEADER_SIZE: at 10 and 12),
// then exactly width x height characters '0' or '1', row after row. A
// header whose size disagrees with the file's length is refused.
bool decode_sized_text_bitmap(const std::vector<std::uint8_t>& bytes, std::size_t header, Bitmap& out,
                              std::string& error);
// The picture as a 72x14 bitmap, and a bitmap as a 1-bit BMP or PNG file;
// the PNG enlarged `scale` times (1 .. PNG_MAX_SCALE).
Bitmap bitmap_from_rows(const PictureRows& rows);
std::vector<std::uint8_t> bmp_bytes(const Bitmap& bitmap);
bool png_bytes(const Bitmap& bitmap, int scale, std::vector<std::uint8_t>& out, std::string& error);

struct Point {
  int x = 0, y = 0;
};
// "X,Y" with both at least 0.
bool parse_point(std::string_view text, Point& out);

// A picture of at most two grey levels as one bit a pixel: the darker level
// set, one level set when it is below 128. False for more levels.
bool two_level_bitmap(const image::Image& picture, Bitmap& out);
// A one-bit bitmap as grey levels (set black, clear white).
image::Image grey_of(const Bitmap& bitmap);

// The picture taken from a bitmap: its top left when `at` is empty (then the
// bitmap may be at most 72x14), else the 72x14 region whose top-left pixel is
// `at` (inside the bitmap; what lies beyond its edges counts as clear).
bool take_picture(const Bitmap& bitmap, const std::optional<Point>& at, PictureRows& out,
                  std::string& error);

// A picture file as it is, with the network code a .NOL carries: a text
// bitmap, a bank slot or a BMP the program imports as `bitmap`; a picture the
// image library decoded as `grey` (Decoded). `one_bit` for all but a decoded
// picture of more than two grey levels (two_level_bitmap makes its bitmap).
enum class SourceKind { TextBitmap, BankSlot, ImportedBmp, Decoded };
struct SourcePicture {
  SourceKind kind = SourceKind::Decoded;
  Bitmap bitmap;
  bool one_bit = false;
  image::Image grey;
  std::optional<NetworkCode> code;
};

// The picture in a file's bytes; `format` as parse_source_target gives it
// (not a bank slot). `hint` may let a JPEG be decoded reduced (then there is
// only `grey`). False with the reason (not naming the file).
bool decode_source_picture(const std::vector<std::uint8_t>& bytes, PictureFormat format,
                           const image::DecodeHint& hint, SourcePicture& out, std::string& error);

// Reads a picture file or bank slot whole. False with a message naming the
// file for anything that cannot be read.
bool read_source_picture(const PictureTarget& from, SourcePicture& out, std::string& error,
                         const image::DecodeHint& hint = {});

// A picture read from a file, with the network code a .NOL carries.
struct PictureFile {
  PictureRows rows{};
  std::optional<NetworkCode> code;
};

struct WriteSettings {
  int scale = 1;                     // PNG only
  std::optional<NetworkCode> network;  // NOL only: the code written (else the picture's own)
  bool force = false;                // replace an existing file, or a slot that holds a picture
};

// The file bytes of a picture in a file format (not a bank slot).
bool encode_picture(PictureFormat format, const PictureFile& picture, const WriteSettings& settings,
                    std::vector<std::uint8_t>& out, std::string& error);

// Whether write_picture could write to `to` now, checked as the write will
// meet it; nothing is written.
bool check_picture_target(const PictureTarget& to, bool force, std::string& error);

// Writes a picture: a file through a temporary file in its directory and a
// rename, so there is never a partial file (write_new_file); a bank slot in
// place, the rest of the bank untouched, or a new bank of 18 empty slots
// with this one. An existing file, or a slot that holds a picture, is
// replaced only with `force`.
bool write_picture(const PictureTarget& to, const PictureFile& picture, const WriteSettings& settings,
                   std::string& error);

}  // namespace host
