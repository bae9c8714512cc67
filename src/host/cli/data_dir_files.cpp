#include "host/cli/data_dir_files.h"

#include <cctype>
#include <cstdio>
#include <set>

#include "editor/picture.h"
#include "host/cli/picture_formats.h"
#include "host/cli/user_files.h"

namespace host {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kDroppedFileLimit = 16 << 20;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The names in `dir`, in capitals: DOS finds a file whatever its case.
std::set<std::string> taken_names(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(upper(entry.path().filename().string()));
  return names;
}

}  // namespace

std::string free_short_name(const std::string& name, const std::string& extension, const fs::path& dir) {
  std::string stem;
  for (char c : upper(fs::path(name).stem().string()))
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') stem.push_back(c);
  if (stem.empty()) stem = "PICTURE";
  stem = stem.substr(0, 8);
  const std::set<std::string> taken = taken_names(dir);
  if (taken.count(stem + extension) == 0) return stem + extension;
  for (int n = 1; n <= 9999; ++n) {
    const std::string number = std::to_string(n);
    const std::string candidate = stem.substr(0, 8 - number.size()) + number + extension;
    if (taken.count(candidate) == 0) return candidate;
  }
  return {};
}

std::string export_picture(const PictureRows& rows, const fs::path& dir) {
  const std::set<std::string> taken = taken_names(dir);
  for (int n = 1; n <= 999; ++n) {
    char stem[8];
    std::snprintf(stem, sizeof stem, "VEK%03d", n);
    const std::string ngg = std::string(stem) + ".NGG", png = std::string(stem) + ".PNG";
    if (taken.count(ngg) != 0 || taken.count(png) != 0) continue;
    std::vector<std::uint8_t> png_file;
    std::string error;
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
  if (!parse_picture_target(source.string(), target, error) || target.format == PictureFormat::BankSlot)
    return "not taken: " + shown + " is no .ngg, .nol, .bmp or .png";
  std::vector<std::uint8_t> bytes;
  if (!read_whole_file(source.string(), kDroppedFileLimit, bytes, error)) return "not taken: " + error;

  // Checked as the program will read it, so what is copied can be opened.
  std::string why;
  std::string extension = upper(source.extension().string());
  if (target.format == PictureFormat::Png) {
    Bitmap bitmap;
    if (!decode_png(bytes, bitmap, why)) return "not taken: " + shown + ": " + why;
    if (bitmap.width > BMP_MAX_WIDTH || bitmap.height > BMP_MAX_HEIGHT)
      return "not taken: " + shown + " is " + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) +
             ", larger than the 320x200 the BMP import takes";
    bytes = bmp_bytes(bitmap);
    extension = ".BMP";
  } else if (target.format == PictureFormat::Bmp) {
    Bitmap bitmap;
    if (!decode_bmp(bytes, bitmap, why)) return "not taken: " + shown + ": " + why;
  } else {
    // The program reads a text bitmap as 72x14 whatever its header says.
    SourcePicture picture;
    if (!read_source_picture(target, picture, why)) return "not taken: " + why;
    if (picture.bitmap.width != PICTURE_WIDTH || picture.bitmap.height != PICTURE_HEIGHT)
      return "not taken: " + shown + " is " + std::to_string(picture.bitmap.width) + "x" +
             std::to_string(picture.bitmap.height) + "; the program reads text bitmaps of 72x14 (vekpaint convert --at X,Y makes one)";
  }
  const std::string name = free_short_name(shown, extension, dir);
  if (name.empty()) return "not taken: no free name for " + shown;
  if (!write_new_file((dir / name).string(), bytes, false, error)) return "not taken: " + error;
  return shown + " is now " + name + " in the data directory, ready for FILE";
}

}  // namespace host
