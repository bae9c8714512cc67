/*
 * Parses picture names and turns pictures of several formats into one form and back into files. On
 * the way in, a name gives a presumed format, the bytes are read and decoded, and the result holds
 * either a bitmap of set and clear pixels or a grey image from the image library. On the way out,
 * a 72x14 picture is encoded wholly in memory and then written, while bank slots go through their
 * own functions. The decoders fill a local result and hand it over only on success, so a failure
 * leaves the caller's output untouched.
 */
#include "host/cli/picture_formats.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csetjmp>
#include <cstring>
#include <filesystem>

#include "files/bmp_import.h"
#include "host/cli/bank_file.h"
#include "host/cli/user_files.h"
#include "image/image.h"

namespace host {
namespace {

// BMP: the file header (14 bytes), the 40-byte information header, then
// the colour table of two 4-byte entries (blue, green, red, 0).
constexpr int kBmpDataOffsetAt = 10;
// Offsets count from the start of the file: the information header begins at 14, and its width and
// height follow its 4-byte size field.
constexpr int kBmpInfoSizeAt = 14;
constexpr int kBmpWidthAt = 18;
constexpr int kBmpHeightAt = 22;
constexpr int kBmpTableAt = 14 + 40;
// With a table of two entries the rows can start at byte 62 at the earliest.
constexpr int kBmpRowsAt = kBmpTableAt + 8;
constexpr int kBmpChecked = 34;  // the bytes the import's checks look at

// Neither reader checks a length; the caller must know that 2 or 4 bytes are there.
std::uint32_t le16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0] | p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// The largest picture file read, as the image library reads them.
constexpr std::size_t kPictureFileLimit = image::kMaxFileBytes;

// Where a text bitmap's header keeps the width and height words: 10 and 8
// bytes before the pixel characters.
constexpr std::size_t kTextWidthBack = 10;
// Counting back from the pixels serves both headers: the width is at byte 6 of a 16-byte NGG
// header and at byte 10 of a 20-byte NOL header.
constexpr std::size_t kTextHeightBack = 8;

// Appends the low `bytes` bytes of `value`, lowest first: 40 in 4 bytes is 28 00 00 00.
void put_le(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The program's messages are padded to the status line's 38 cells.
std::string trimmed(const char* message) {
  std::string text(message);
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The whole text must be a number: "12a", "+5", " 5" and a value too large for int all fail. A
// minus sign is accepted, so callers check the range. `value` may have changed on failure, which
// is why they parse into local variables.
bool parse_int(std::string_view text, int& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Weighted brightness in thousandths, set below 128: pure red gives 255 * 299 = 76245 and is dark,
// pure green gives 149685 and is light.
bool dark(int red, int green, int blue) { return red * 299 + green * 587 + blue * 114 < 128 * 1000; }

// Collects libpng's output in memory.
void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer is the vector given to png_set_write_fn.
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Memory needs no flushing, but a null function would make libpng fall back on its own, which
// takes the io pointer for a FILE.
void png_flush_nothing(png_structp) {}

// libpng reports a failure by longjmp; nothing with a destructor lives in
// this frame, the rows are prepared by the caller.
bool write_gray1_png(const std::vector<std::vector<std::uint8_t>>& rows, int width,
                     std::vector<std::uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns 0 at first; when a later libpng call fails, control comes back here with
  // another value, so one cleanup serves both kinds of failure. The jump must be armed before the
  // calls below.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // The output function is set before anything is written, then libpng needs this order: header,
  // info, rows, end.
  png_set_write_fn(png, &out, png_write_to_vector, png_flush_nothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(rows.size()), 1,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Each row must hold (width + 7) / 8 bytes, since libpng is given no length. Without interlacing
  // one pass over the rows is enough.
  for (const std::vector<std::uint8_t>& row : rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// A bank slot is looked for before the extension, since a slot's path may end in anything.
bool parse_picture_target(const std::string& text, PictureTarget& out, std::string& error) {
  PictureTarget target;
  const std::size_t colon = text.rfind(':');
  // The colon must be the last character but one, with a path before it: "pics:C" is slot 2 of
  // "pics", while "C:x.ngg" is judged by its extension. A letter beyond the last slot also falls
  // through to the extension.
  if (colon != std::string::npos && colon + 2 == text.size() && colon > 0) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
    if (letter >= 'A' && letter < 'A' + BANK_SLOTS) {
      target.format = PictureFormat::BankSlot;
      target.path = text.substr(0, colon);
      target.slot = letter - 'A';
      out = target;
      return true;
    }
  }
  target.path = text;
  const std::string extension = lower(std::filesystem::path(text).extension().string());
  if (extension == ".ngg") {
    target.format = PictureFormat::Ngg;
  } else if (extension == ".nol") {
    target.format = PictureFormat::Nol;
  } else if (extension == ".bmp") {
    target.format = PictureFormat::Bmp;
  } else if (extension == ".png") {
    target.format = PictureFormat::Png;
  } else {
    // Reached with `out` untouched, so a caller may keep a default there.
    error = "'" + text + "': not a picture name (.ngg, .nol, .bmp, .png or BANK:A .. BANK:R)";
    return false;
  }
  out = target;
  return true;
}

// Accepts more than parse_picture_target, as the contents can still tell what a source is: an
// unfamiliar extension gives Unknown, and only an empty name fails.
bool parse_source_target(const std::string& text, PictureTarget& out, std::string& error) {
  if (text.empty()) {
    error = "an empty name names no picture";
    return false;
  }
  std::string ignored;
  // A name that looks like a bank slot is accepted as one here; a caller that wants plain files
  // only has to turn it back.
  if (parse_picture_target(text, out, ignored)) return true;
  const std::string extension = lower(std::filesystem::path(text).extension().string());
  PictureTarget target;
  target.path = text;
  target.format = extension == ".jpg" || extension == ".jpeg" ? PictureFormat::Jpeg
                  : extension == ".gif"                        ? PictureFormat::Gif
                                                               : PictureFormat::Unknown;
  out = target;
  return true;
}

bool network_code_in_range(int mcc, int mnc) { return mcc >= 0 && mcc <= 999 && mnc >= 0 && mnc <= 99; }

// Splits at the first dash: "262-01" gives 262 and 1. In "262--1" the second part reads as -1 and
// fails the range check.
bool parse_network_code(std::string_view text, NetworkCode& out) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  NetworkCode code;
  if (!parse_int(text.substr(0, dash), code.mcc) || !parse_int(text.substr(dash + 1), code.mnc)) return false;
  if (!network_code_in_range(code.mcc, code.mnc)) return false;
  out = code;
  return true;
}

// Refuses negative coordinates but knows no upper limit; take_picture compares the point with the
// picture's size.
bool parse_point(std::string_view text, Point& out) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return false;
  Point p;
  if (!parse_int(text.substr(0, comma), p.x) || !parse_int(text.substr(comma + 1), p.y)) return false;
  if (p.x < 0 || p.y < 0) return false;
  out = p;
  return true;
}

// Applies the import's own checks first and stricter ones after them, then unpacks the rows into
// one byte per pixel, top row first.
bool decode_bmp(const std::vector<std::uint8_t>& bytes, Bitmap& out, std::string& error) {
  // The import reads at most its buffer's worth; the checks see the bytes
  // read and zeros where a short file ends.
  const int used = static_cast<int>(std::min<std::size_t>(bytes.size(), BMP_BUFFER_BYTES));
  // At least 34 bytes are allocated, so the checks stay inside the buffer: a 20-byte file is
  // followed by 14 zeros, while `used` still tells its true length.
  std::vector<std::uint8_t> file(std::max(used, kBmpChecked), 0);
  std::copy_n(bytes.begin(), used, file.begin());
  if (const char* refusal = bmp_import_refusal(file.data(), used)) {
    error = trimmed(refusal);
    return false;
  }
  // The import looks at the low halves of these fields only; read whole,
  // they must say the same, or the file is not the picture it seems.
  if (le32(&file[kBmpInfoSizeAt]) != 40) {
    error = "Not Windows .BMP file";
    return false;
  }
  // Read as signed, because a BMP stored top row first has a negative height; the range check then
  // refuses it.
  const auto width = static_cast<std::int32_t>(le32(&file[kBmpWidthAt]));
  const auto height = static_cast<std::int32_t>(le32(&file[kBmpHeightAt]));
  if (width < 1 || width > BMP_MAX_WIDTH || height < 1 || height > BMP_MAX_HEIGHT) {
    error = "its size, " + std::to_string(width) + "x" + std::to_string(height) + ", is out of range (1.." +
            std::to_string(BMP_MAX_WIDTH) + " by 1.." + std::to_string(BMP_MAX_HEIGHT) + ", bottom row first)";
    return false;
  }
  const std::size_t data = le32(&file[kBmpDataOffsetAt]);
  // Equal only when the upper half is zero, so the rows are read from the offset the import's
  // checks were made for.
  if (data != le16(&file[kBmpDataOffsetAt])) {
    error = "its rows start at byte " + std::to_string(data) + ", beyond the file";
    return false;
  }
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  // Rows are padded to a multiple of 4 bytes: 72 pixels take (72 + 31) / 32 * 4 = 12 bytes, not 9.
  const std::size_t stride = (static_cast<std::size_t>(bitmap.width) + 31) / 32 * 4;
  // Which index is dark: from the colour table when there is room for one
  // before the rows, else index 1 as the program takes it.
  bool index_set[2] = {false, true};
  if (data >= static_cast<std::size_t>(kBmpRowsAt)) {
    for (int i = 0; i < 2; ++i) {
      const std::uint8_t* entry = &file[static_cast<std::size_t>(kBmpTableAt + 4 * i)];
      // Entries are stored blue, green, red, hence the reversed order. Each index is judged by
      // itself, so a table with black first turns the meaning of the bits around.
      index_set[i] = dark(entry[2], entry[1], entry[0]);
    }
  }
  bitmap.pixels.assign(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height), 0);
  // Rows are stored bottom row first; the checks made sure they are all there.
  for (int y = 0; y < bitmap.height; ++y) {
    // y counts from the top, so y = 0 is read from the last stored row.
    const std::size_t row = data + static_cast<std::size_t>(bitmap.height - 1 - y) * stride;
    for (int x = 0; x < bitmap.width; ++x) {
      const int bit = (file[row + static_cast<std::size_t>(x / 8)] >> (7 - x % 8)) & 1;
      bitmap.pixels[static_cast<std::size_t>(y * bitmap.width + x)] = index_set[bit] ? 1 : 0;
    }
  }
  out = std::move(bitmap);
  return true;
}

// Takes the picture's size from the header, unlike decode_text_bitmap, which assumes 72x14.
bool decode_sized_text_bitmap(const std::vector<std::uint8_t>& bytes, std::size_t header, Bitmap& out,
                              std::string& error) {
  // The first test keeps the subtractions below from wrapping around, the second keeps the reads
  // inside the file.
  if (header < kTextWidthBack || bytes.size() < header) {
    error = "too short for a text bitmap (" + std::to_string(bytes.size()) + " bytes, its header has " +
            std::to_string(header) + ")";
    return false;
  }
  const std::uint32_t width = le16(&bytes[header - kTextWidthBack]);
  const std::uint32_t height = le16(&bytes[header - kTextHeightBack]);
  // Widened before multiplying, since the product of two 16-bit sizes is compared with a size_t
  // count below.
  const std::size_t characters = static_cast<std::size_t>(width) * height;
  const std::size_t follow = bytes.size() - header;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (characters == 0) {
    error = "its header says " + size + ", a picture without pixels";
    return false;
  }
  // The count must match exactly. As this comes before the resize, a header claiming a huge
  // picture cannot cause an allocation larger than the file itself.
  if (follow != characters) {
    error = "its header says " + size + " (" + std::to_string(characters) + " pixel characters), but " +
            std::to_string(follow) + " follow it";
    return false;
  }
  Bitmap bitmap;
  bitmap.width = static_cast<int>(width);
  bitmap.height = static_cast<int>(height);
  bitmap.pixels.resize(characters);
  for (std::size_t i = 0; i < characters; ++i) {
    const std::uint8_t ch = bytes[header + i];
    if (ch != '0' && ch != '1') {
      error = "pixel character " + std::to_string(i) + " is neither '0' nor '1'";
      return false;
    }
    bitmap.pixels[i] = ch == '1' ? 1 : 0;
  }
  out = std::move(bitmap);
  return true;
}

// Unpacks the bits to one byte per pixel, the form that the BMP and PNG encoders take.
Bitmap bitmap_from_rows(const PictureRows& rows) {
  Bitmap bitmap;
  bitmap.width = PICTURE_WIDTH;
  bitmap.height = PICTURE_HEIGHT;
  bitmap.pixels.resize(PICTURE_WIDTH * PICTURE_HEIGHT);
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x)
      bitmap.pixels[static_cast<std::size_t>(y * PICTURE_WIDTH + x)] = picture_pixel(rows, x, y) ? 1 : 0;
  return bitmap;
}

// Writes a two-colour BMP that decode_bmp can read back if its size is within the import's limits.
// A 72x14 picture has rows of 12 bytes, 168 bytes of image and 230 in the file.
std::vector<std::uint8_t> bmp_bytes(const Bitmap& bitmap) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(bitmap.width) + 31) / 32 * 4;
  const std::uint32_t image_size = stride * static_cast<std::uint32_t>(bitmap.height);
  std::vector<std::uint8_t> out{'B', 'M'};
  put_le(out, kBmpRowsAt + image_size, 4);  // file size
  put_le(out, 0, 4);                        // reserved
  put_le(out, kBmpRowsAt, 4);               // offset of the rows
  put_le(out, 40, 4);                       // information header size
  put_le(out, static_cast<std::uint32_t>(bitmap.width), 4);
  put_le(out, static_cast<std::uint32_t>(bitmap.height), 4);
  put_le(out, 1, 2);     // planes
  put_le(out, 1, 2);     // bits per pixel
  put_le(out, 0, 4);     // no compression
  put_le(out, image_size, 4);
  // The unit is pixels per metre: 72 / 0.0254 is about 2835.
  put_le(out, 2835, 4);  // 72 dpi
  put_le(out, 2835, 4);
  put_le(out, 2, 4);     // colours used
  put_le(out, 2, 4);     // colours important
  put_le(out, 0x00FFFFFF, 4);  // index 0 white
  put_le(out, 0x00000000, 4);  // index 1 black: a set pixel
  // The loop runs upwards from the last row because the positive height written above means bottom
  // row first. Padding bits and bytes stay zero.
  for (int y = bitmap.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(stride, 0);
    for (int x = 0; x < bitmap.width; ++x)
      if (bitmap.at(x, y)) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

bool png_bytes(const Bitmap& bitmap, int scale, std::vector<std::uint8_t>& out, std::string& error) {
  // Checked before the sizes are multiplied, which keeps the factor positive for the divisions
  // below.
  if (scale < 1 || scale > PNG_MAX_SCALE) {
    error = "--scale must be 1 .. " + std::to_string(PNG_MAX_SCALE);
    return false;
  }
  if (bitmap.width <= 0 || bitmap.height <= 0) {
    error = "a picture without pixels makes no PNG";
    return false;
  }
  const int width = bitmap.width * scale;
  // A 1-bit grey PNG: 0 is black (a set pixel), 1 white.
  std::vector<std::vector<std::uint8_t>> rows;
  for (int y = 0; y < bitmap.height * scale; ++y) {
    // Starts out all black; the loop sets a bit for each pixel that is clear, which makes it
    // white. A 72-pixel row takes 9 bytes.
    std::vector<std::uint8_t> row(static_cast<std::size_t>((width + 7) / 8), 0);
    // Dividing by the scale repeats each pixel: at scale 3, output columns 0..2 all read column 0,
    // and rows repeat the same way.
    for (int x = 0; x < width; ++x)
      if (!bitmap.at(x / scale, y / scale)) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    rows.push_back(std::move(row));
  }
  std::vector<std::uint8_t> bytes;
  if (!write_gray1_png(rows, width, bytes)) {
    error = "the PNG could not be made";
    return false;
  }
  out = std::move(bytes);
  return true;
}

// Cuts a 72x14 picture out of a bitmap without scaling. Without a point the bitmap must fit whole
// and lands at the top left; with one, any start inside the bitmap will do.
bool take_picture(const Bitmap& bitmap, const std::optional<Point>& at, PictureRows& out, std::string& error) {
  const std::string size = std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height);
  Point origin;
  if (at) {
    // Only the upper bounds are tested; the point must not be negative, which parse_point sees to.
    if (at->x >= bitmap.width || at->y >= bitmap.height) {
      error = "--at " + std::to_string(at->x) + "," + std::to_string(at->y) + " lies outside the " + size +
              " picture";
      return false;
    }
    origin = *at;
  } else if (bitmap.width > PICTURE_WIDTH || bitmap.height > PICTURE_HEIGHT) {
    error = "the picture is " + size + ", larger than 72x14 (--at X,Y takes the 72x14 region at X,Y)";
    return false;
  }
  PictureRows rows{};
  for (int y = 0; y < PICTURE_HEIGHT; ++y)
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      const int bx = origin.x + x, by = origin.y + y;
      // Pixels beyond the bitmap stay clear: from a 100x20 picture at 60,10 only columns 0..39 and
      // rows 0..9 are filled.
      if (bx < bitmap.width && by < bitmap.height) set_picture_pixel(rows, x, y, bitmap.at(bx, by));
    }
  out = rows;
  return true;
}

namespace {

// The level below which a picture of at most two grey levels is set: the
// lighter of two (so the darker is set), 128 for a picture of one level;
// -1 for a picture of more levels.
int set_below_level(const image::Image& picture) {
  // -1 marks a place not yet used, which no grey level can equal.
  int levels[2] = {-1, -1};
  for (std::uint8_t level : picture.grey) {
    if (level == levels[0] || level == levels[1]) continue;
    // A third level ends the scan at once, so a photograph is usually settled after a few pixels.
    if (levels[1] >= 0) return -1;
    levels[levels[0] < 0 ? 0 : 1] = level;
  }
  // With levels 90 and 200 the answer is 200, so 90 is set. With 240 and 255 it is 255: of two
  // levels the darker is set however light it is.
  return levels[1] < 0 ? 128 : std::max(levels[0], levels[1]);
}

}  // namespace

bool two_level_bitmap(const image::Image& picture, Bitmap& out) {
  const int set_below = set_below_level(picture);
  if (set_below < 0) return false;
  Bitmap bitmap;
  bitmap.width = picture.width;
  bitmap.height = picture.height;
  bitmap.pixels.resize(picture.grey.size());
  // The comparison is strict, so the lighter level itself stays clear.
  for (std::size_t i = 0; i < picture.grey.size(); ++i) bitmap.pixels[i] = picture.grey[i] < set_below ? 1 : 0;
  out = std::move(bitmap);
  return true;
}

// The inverse of two_level_bitmap: set pixels become 0 and clear ones 255, which that function
// turns back into the same bitmap, even when all pixels are alike. The source size equals the
// size, marking a picture that was not reduced.
image::Image grey_of(const Bitmap& bitmap) {
  image::Image picture;
  picture.width = picture.source_width = bitmap.width;
  picture.height = picture.source_height = bitmap.height;
  picture.grey.resize(bitmap.pixels.size());
  for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) picture.grey[i] = bitmap.pixels[i] != 0 ? 0 : 255;
  return picture;
}

namespace {

bool starts_with(const std::vector<std::uint8_t>& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool decode_text_source(const std::vector<std::uint8_t>& bytes, bool nol, SourcePicture& out, std::string& error) {
  SourcePicture picture;
  // Success means that the file holds its whole header, so the code words can be read below
  // without another length check.
  if (!decode_sized_text_bitmap(bytes, nol ? NOL_HEADER_SIZE : NGG_HEADER_SIZE, picture.bitmap, error)) return false;
  if (nol) {
    // The codes as the program reads them: 16-bit words, taken signed.
    const int mcc = static_cast<std::int16_t>(le16(&bytes[NOL_MCC_OFFSET]));
    const int mnc = static_cast<std::int16_t>(le16(&bytes[NOL_MNC_OFFSET]));
    // A word of 0xFFFF reads as -1 and is refused here, so a code that is present is one that
    // parse_network_code would accept too.
    if (!network_code_in_range(mcc, mnc)) {
      error = "its network code (MCC " + std::to_string(mcc) + ", MNC " + std::to_string(mnc) +
              ") is out of range (0..999, 0..99)";
      return false;
    }
    picture.code = NetworkCode{mcc, mnc};
  }
  picture.kind = SourceKind::TextBitmap;
  picture.one_bit = true;
  out = std::move(picture);
  return true;
}

// Only a picture decoded at its own size can be taken pixel for pixel.
bool at_most_two_levels(const image::Image& picture) {
  return picture.width == picture.source_width && picture.height == picture.source_height &&
         set_below_level(picture) >= 0;
}

}  // namespace

// Chooses a decoder by name first and by contents second. Text bitmaps and importable BMPs end up
// in `bitmap`, everything else in `grey`, and `kind` tells which.
bool decode_source_picture(const std::vector<std::uint8_t>& bytes, PictureFormat format,
                           const image::DecodeHint& hint, SourcePicture& out, std::string& error) {
  switch (format) {
    case PictureFormat::Ngg:
    case PictureFormat::Nol:
      // For these two names the extension alone picks the header size; the first bytes are not
      // compared.
      return decode_text_source(bytes, format == PictureFormat::Nol, out, error);
    case PictureFormat::BankSlot:
      error = "a bank slot is no file of its own";
      return false;
    case PictureFormat::Unknown:
      // The header other tools write: "NGG" or "NOL", a zero, version 1.
      if (starts_with(bytes, std::string_view("NGG\0", 4))) return decode_text_source(bytes, false, out, error);
      // The length is given because a string_view made from the bare literal would stop before its
      // zero byte.
      if (starts_with(bytes, std::string_view("NOL\0", 4))) return decode_text_source(bytes, true, out, error);
      break;
    case PictureFormat::Bmp:
    case PictureFormat::Png:
    case PictureFormat::Jpeg:
    case PictureFormat::Gif:
      break;
  }
  SourcePicture picture;
  // The import's refusal is no final answer: a 24-bit BMP, for instance, goes on to the image
  // library, whose message is the one reported.
  std::string ignored;
  // A BMP the program imports is read as the program reads it.
  if (starts_with(bytes, "BM") && decode_bmp(bytes, picture.bitmap, ignored)) {
    picture.kind = SourceKind::ImportedBmp;
    picture.one_bit = true;
    out = std::move(picture);
    return true;
  }
  // Only a file without a telling name needs recognising here; one with a picture extension goes
  // to the decoder, which reports its own failure.
  if (format == PictureFormat::Unknown && image::image_format(bytes) == image::ImageFormat::Unknown) {
    error = bytes.empty() ? "the file is empty"
                          : "neither its name nor its first bytes tell a picture (.ngg, .nol, .bmp, .png, .jpg, .gif)";
    return false;
  }
  if (!image::decode_image(bytes, picture.grey, error, hint)) return false;
  // Judged on the decoded pixels, not on the file's format: a full-colour PNG that uses just black
  // and white counts as one-bit.
  picture.one_bit = at_most_two_levels(picture.grey);
  out = std::move(picture);
  return true;
}

bool read_source_picture(const PictureTarget& from, SourcePicture& out, std::string& error,
                         const image::DecodeHint& hint) {
  if (from.format == PictureFormat::BankSlot) {
    PictureRows rows{};
    if (!read_bank_slot(from.path, from.slot, rows, error)) return false;
    SourcePicture picture;
    picture.kind = SourceKind::BankSlot;
    // A slot's rows are unpacked so that later steps treat it like any other bitmap.
    picture.bitmap = bitmap_from_rows(rows);
    picture.one_bit = true;
    out = std::move(picture);
    return true;
  }
  const std::string path = find_name(from.path);
  std::vector<std::uint8_t> bytes;
  if (!read_whole_file(path, kPictureFileLimit, bytes, error)) return false;
  std::string why;
  // The decoder's reason goes into a separate string because it lacks the file's name, which is
  // put in front here.
  if (!decode_source_picture(bytes, from.format, hint, out, why)) {
    error = "'" + path + "': " + why;
    return false;
  }
  return true;
}

// Makes the file bytes and touches no disk, so a refusal comes before any file is opened.
bool encode_picture(PictureFormat format, const PictureFile& picture, const WriteSettings& settings,
                    std::vector<std::uint8_t>& out, std::string& error) {
  switch (format) {
    case PictureFormat::Ngg:
      out = ngg_bytes(picture.rows);
      return true;
    case PictureFormat::Nol: {
      // A network given in the settings overrides the picture's own, so a logo can be moved to
      // another operator; without either no NOL can be written.
      const std::optional<NetworkCode> code = settings.network ? settings.network : picture.code;
      if (!code) {
        error = "an operator logo (.nol) needs its network: --network MCC-MNC";
        return false;
      }
      out = nol_bytes(picture.rows, code->mcc, code->mnc);
      return true;
    }
    case PictureFormat::Bmp:
      out = bmp_bytes(bitmap_from_rows(picture.rows));
      return true;
    case PictureFormat::Png:
      // The scale applies to PNG only; the other formats are written pixel for pixel.
      return png_bytes(bitmap_from_rows(picture.rows), settings.scale, out, error);
    case PictureFormat::BankSlot:
    // These can be read or addressed but not encoded here, and leave the switch for the message
    // below.
    case PictureFormat::Jpeg:
    case PictureFormat::Gif:
    case PictureFormat::Unknown:
      break;
  }
  error = format == PictureFormat::BankSlot ? "a bank slot has no file bytes of its own"
                                            : "pictures are written as .ngg, .nol, .bmp or .png";
  return false;
}

// Makes the same choice between slot and file as write_picture, but writes nothing, so a caller
// can learn of a refusal before doing the work.
bool check_picture_target(const PictureTarget& to, bool force, std::string& error) {
  if (to.format == PictureFormat::BankSlot) return check_bank_slot(to.path, to.slot, force, error);
  return check_new_file(to.path, force, error);
}

bool write_picture(const PictureTarget& to, const PictureFile& picture, const WriteSettings& settings,
                   std::string& error) {
  // A slot takes the rows as they are; neither the network code nor the scale plays a part.
  if (to.format == PictureFormat::BankSlot) return write_bank_slot(to.path, to.slot, picture.rows, settings.force, error);
  std::vector<std::uint8_t> bytes;
  // Encoding comes first, so a picture that cannot be encoded leaves the target as it was.
  if (!encode_picture(to.format, picture, settings, bytes, error)) return false;
  return write_new_file(to.path, bytes, settings.force, error);
}

}  // namespace host
