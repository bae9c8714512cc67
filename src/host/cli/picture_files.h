#pragma once
// The host's own picture files: what a scenario hands the simulated phone to
// send (a .NGG or .NOL text bitmap, or a 72x14 PNG) and what it saves of the
// picture the phone received (.NGG, and .NOL for an operator logo).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "files/text_bitmap.h"

namespace host {

// 72x14 pixels in row form: index y * 9 + c, bit 7 the leftmost pixel.
using PictureRows = std::array<std::uint8_t, 126>;

inline constexpr int PICTURE_WIDTH = 72;
inline constexpr int PICTURE_HEIGHT = 14;
inline constexpr std::size_t NGG_HEADER_SIZE = NGG_HEADER_BYTES;
inline constexpr std::size_t NOL_HEADER_SIZE = NOL_HEADER_BYTES;
inline constexpr std::size_t PIXEL_CHARACTERS = BITMAP_CHARACTERS;

bool picture_pixel(const PictureRows& rows, int x, int y);
void set_picture_pixel(PictureRows& rows, int x, int y, bool on);

// The file bytes of a text bitmap, header as other tools write it:
// "NGG\0", version 1, width 72, height 14, one colour plane; "NOL\0",
// version 1, MCC and MNC as 16-bit little-endian words, then the same.
std::vector<std::uint8_t> ngg_bytes(const PictureRows& rows);
std::vector<std::uint8_t> nol_bytes(const PictureRows& rows, int mcc, int mnc);

// Decodes a text bitmap: a .NOL when it starts with "NOL", otherwise a 16-byte
// header; then 1008 characters '0' or '1'. False (with a message) for a short
// file or another character.
bool decode_text_bitmap(const std::vector<std::uint8_t>& bytes, PictureRows& rows,
                        std::string& error);
// The same with the header size given (NGG_HEADER_SIZE or NOL_HEADER_SIZE).
bool decode_text_bitmap(const std::vector<std::uint8_t>& bytes, std::size_t header, PictureRows& rows,
                        std::string& error);

// The largest picture file read for the simulated phone. A text bitmap has
// 1024 or 1028 bytes and a 72x14 PNG seldom more than a few hundred; this
// leaves room for a PNG with a colour profile or other chunks.
inline constexpr std::size_t PHONE_PICTURE_LIMIT = 256 * 1024;

// Reads `path`: a PNG of exactly 72x14 (of two colours pixel for pixel, the
// darker set; of more made one bit as convert makes it, picture_logo.h) or a
// text bitmap. False with a message in `error`.
bool read_picture_file(const std::string& path, PictureRows& rows, std::string& error);

// Reads `path`: a PNG of exactly 72x14 (a dark, opaque pixel is set) or a text
// bitmap, a regular file of at most PHONE_PICTURE_LIMIT bytes (a fifo or a
// device is refused, never waited on). False with a message in `error`.
bool read_picture_file(const std::string& path, PictureRows& rows, std::string& error);
// The same for the bytes of such a file; `path` names it in the message.
bool decode_picture_file(const std::string& path, const std::vector<std::uint8_t>& bytes, PictureRows& rows,
                         std::string& error);

// Writes `bytes` to `path` through a new temporary file beside it and a
// rename (write_new_file), so an existing file is either replaced whole or
// left as it was, and nothing is ever written through a link that is there.
// False with a message in `error`.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::string& error);

// A picture for the phone to send when the user has none of their own: a
// frame with a diagonal pattern inside.
PictureRows builtin_test_picture();

}  // namespace host
