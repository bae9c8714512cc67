/*
 * Moves pictures between the program and its data directory under short upper-case names. An
 * export encodes the 126-byte picture as an NGG and PNG pair. A dropped file is read whole,
 * decoded, and then copied, rewritten as a BMP or reduced to 72x14. Both ways pick a name against
 * a listing of the directory made just before, then write with the force argument false. Exports
 * and drops report their outcome as a line of text, while the phone's picture comes back with its
 * source and any refusal.
 */
#include "host/cli/data_dir_files.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "editor/picture.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"
#include "image/image.h"
#include "host/cli/user_files.h"
#include "pc/host_files.h"

namespace host {
namespace fs = std::filesystem;

namespace {

// A dropped file may be a photograph, so the bound is the image library's and not the smaller
// PHONE_PICTURE_LIMIT.
constexpr std::size_t kDroppedFileLimit = image::kMaxFileBytes;

std::string upper(std::string text) {
  // The cast to unsigned char matters: a UTF-8 name has bytes that are negative as plain char, for
  // which toupper is undefined.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The names in `dir`, in capitals: DOS finds a file whatever its case.
std::set<std::string> taken_names(const fs::path& dir) {
  std::set<std::string> names;
  // With an error code, a directory that cannot be opened gives an empty set instead of an
  // exception, and every name then counts as free.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(upper(entry.path().filename().string()));
  return names;
}

}  // namespace

PhonePicture phone_picture() {
  // Starts out as the complete fallback answer, so each early return below hands back a usable
  // picture; `refusal` stays empty when phone.ngg is merely missing.
  PhonePicture picture{builtin_test_picture(), "a test picture", {}};
  std::vector<std::uint8_t> bytes;
  std::string found, error;
  PictureRows rows{};
  switch (pc::read_data_file("phone.ngg", PHONE_PICTURE_LIMIT, bytes, found, error)) {
    case pc::HostRead::Missing: return picture;
    case pc::HostRead::Refused: picture.refusal = error; return picture;
    case pc::HostRead::Done: break;
  }
  if (!decode_picture_file(found, bytes, rows, error)) {
    picture.refusal = error;
    return picture;
  }
  picture.rows = rows;
  picture.source = found;
  return picture;
}

std::string free_short_name(const std::string& name, const std::string& extension, const fs::path& dir) {
  // stem() drops the last extension only, and the filter then drops the remaining dots:
  // "my.photo.png" becomes MYPHOTO.
  std::string stem;
  for (char c : upper(fs::path(name).stem().string()))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') stem.push_back(c);
  if (stem.empty()) stem = "PICTURE";
  stem = stem.substr(0, 8);
  const std::set<std::string> taken = taken_names(dir);
  if (taken.count(stem + extension) == 0) return stem + extension;
  for (int n = 1; n <= 9999; ++n) {
    const std::string number = std::to_string(n);
    // The number replaces the end of the stem, so the result stays within 8 characters: HOLIDAYS
    // with n = 12 gives HOLIDA12, while a short CAT with n = 1 gives CAT1.
    const std::string candidate = stem.substr(0, 8 - number.size()) + number + extension;
    if (taken.count(candidate) == 0) return candidate;
  }
  return {};
}

std::string export_picture(const PictureRows& rows, const fs::path& dir) {
  const std::set<std::string> taken = taken_names(dir);
  for (int n = 1; n <= 999; ++n) {
    // "VEK", three digits and the closing zero take 7 bytes; the loop's limit of 999 keeps it so.
    char stem[8];
    std::snprintf(stem, sizeof stem, "VEK%03d", n);
    const std::string ngg = std::string(stem) + ".NGG", png = std::string(stem) + ".PNG";
    // Both names must be free so that the pair shares one number: a lone VEK001.PNG moves the
    // export on to VEK002.
    if (taken.count(ngg) != 0 || taken.count(png) != 0) continue;
    std::vector<std::uint8_t> png_file;
    std::string error;
    // The PNG is encoded in memory before either file is written, so a failed encoding leaves
    // nothing on disk.
    if (!png_bytes(bitmap_from_rows(rows), 1, png_file, error) ||
        !write_new_file((dir / ngg).string(), ngg_bytes(rows), false, error) ||
        !write_new_file((dir / png).string(), png_file, false, error))
      return "the picture was not written: " + error;
    return "picture written to " + ngg + " and " + png;
  }
  return "the picture was not written: VEK001 .. VEK999 are all taken";
}

std::string export_current_picture(const fs::path& dir) {
  PictureRows rows{};
  picture_to_rows(rows);
  return export_picture(rows, dir);
}

std::string take_dropped_file(const fs::path& source, const fs::path& dir) {
  const std::string shown = source.filename().string();
  PictureTarget target;
  std::string error;
  if (!parse_source_target(source.string(), target, error)) return "not taken: " + error;
  // A file is dropped, never a bank slot, whatever its name.
  if (target.format == PictureFormat::BankSlot) target = {PictureFormat::Unknown, source.string()};
  std::vector<std::uint8_t> bytes;
  if (!read_whole_file(source.string(), kDroppedFileLimit, bytes, error)) return "not taken: " + error;

  // The same default settings guide the decoding and the reduction to 72x14, so the two steps
  // agree.
  const ReadSettings defaults;
  SourcePicture picture;
  std::string why;
  if (!decode_source_picture(bytes, target.format, decode_hint(defaults), picture, why))
    return "not taken: " + shown + ": " + why;
  // Only a .NOL text bitmap whose codes are in range carries a code, so `picture.code` may be
  // dereferenced below wherever `nol` is true.
  const bool nol = picture.code.has_value();
  std::string extension = nol ? ".NOL" : ".NGG";
  std::string made;
  // What the program opens as it is is copied: a text bitmap of 72x14 (it
  // reads text bitmaps as 72x14 whatever their header says), a BMP its
  // import takes. A two-colour PNG or BMP of at most 320x200 becomes a BMP
  // the import takes, the whole picture kept for the program's picker.
  const int width = picture.grey.width > 0 ? picture.grey.source_width : picture.bitmap.width;
  const int height = picture.grey.width > 0 ? picture.grey.source_height : picture.bitmap.height;
  const image::ImageFormat decoded = image::image_format(bytes);
  const bool program_reads = (picture.kind == SourceKind::TextBitmap && width == PICTURE_WIDTH &&
                              height == PICTURE_HEIGHT) ||
                             picture.kind == SourceKind::ImportedBmp;
  if (picture.kind == SourceKind::ImportedBmp) {
    extension = ".BMP";
  } else if (picture.kind == SourceKind::Decoded && picture.one_bit && width <= BMP_MAX_WIDTH &&
             height <= BMP_MAX_HEIGHT && (decoded == image::ImageFormat::Png || decoded == image::ImageFormat::Bmp)) {
    Bitmap bitmap;
    // The result needs no check: `one_bit` on a decoded picture already means at most two grey
    // levels, the one condition for success.
    two_level_bitmap(picture.grey, bitmap);
    bytes = bmp_bytes(bitmap);
    extension = ".BMP";
  } else if (!program_reads) {
    // Anything else the program cannot open: the 72x14 picture convert
    // makes of it by default.
    PictureRows rows{};
    if (!make_picture(picture, defaults, rows, why)) return "not taken: " + shown + ": " + why;
    bytes = nol ? nol_bytes(rows, picture.code->mcc, picture.code->mnc) : ngg_bytes(rows);
    made = ", made 72x14 from its " + std::to_string(width) + "x" + std::to_string(height) + " picture";
  }
  // The extension follows the bytes to be written, not the source's name: a small two-colour
  // Logo.png arrives as LOGO.BMP.
  const std::string name = free_short_name(shown, extension, dir);
  if (name.empty()) return "not taken: no free name for " + shown;
  if (!write_new_file((dir / name).string(), bytes, false, error)) return "not taken: " + error;
  return shown + " is now " + name + " in the data directory" + made + ", ready for FILE";
}

}  // namespace host
