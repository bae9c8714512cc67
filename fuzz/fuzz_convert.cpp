// Arbitrary bytes as each input `vekpaint convert` takes, read from a file
// as the command reads it: a .ngg, a .nol, a .bmp, a .png, a .jpg, a .gif,
// a name that tells nothing (its first bytes do) and a slot of a bank, taken
// as it is or fitted and toned as the last bytes choose. Reading never reads
// or writes out of bounds; a picture read is written in every format, into a
// slot of a bank made new, and read back unchanged; a file that is no bank
// is never grown or changed.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files_fuzz.h"
#include "host/cli/picture_formats.h"
#include "host/cli/picture_logo.h"

namespace {

using host::PictureFormat;

// The picture written as `to` and read back is the same picture.
void round_trip(const host::PictureFile& picture, const host::PictureTarget& to) {
  host::WriteSettings settings;
  settings.force = true;
  settings.network = host::NetworkCode{262, 1};
  std::string error;
  host::PictureFile back;
  std::remove(to.path.c_str());
  if (!host::write_picture(to, picture, settings, error) || !host::read_picture(to, std::nullopt, back, error) ||
      back.rows != picture.rows)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("convert");
  const struct {
    const char* name;
    PictureFormat format;
  } inputs[] = {{"in.ngg", PictureFormat::Ngg},   {"in.nol", PictureFormat::Nol},
                {"in.bmp", PictureFormat::Bmp},   {"in.png", PictureFormat::Png},
                {"in.jpg", PictureFormat::Jpeg},  {"in.gif", PictureFormat::Gif},
                {"in", PictureFormat::Unknown},   {"in.14", PictureFormat::BankSlot}};
  // --at (or none), --size, the fit and tone options and the slot from the
  // last bytes; the whole input is the file.
  const std::uint8_t last = size >= 1 ? data[size - 1] : 0, before_last = size >= 2 ? data[size - 2] : 0;
  const std::uint8_t third = size >= 3 ? data[size - 3] : 0;
  host::ReadSettings settings;
  if ((last & 1) != 0) settings.at = host::Point{before_last % 100, last % 70};
  if ((last & 2) != 0) settings.size = host::RegionSize{1 + before_last % 90, 1 + third % 40};
  settings.fit = static_cast<image::FitMode>(third % 3);
  settings.tone.dither = static_cast<image::Dither>((third / 3) % 4);
  settings.tone.threshold = (last & 4) != 0 ? before_last : image::kAutoThreshold;
  settings.tone.invert = (last & 8) != 0;
  settings.shaped = (last & 16) != 0 || settings.size.has_value();
  const int slot = third % 18;
  for (const auto& input : inputs) {
    files_fuzz::write_input(input.name, data, size);
    host::PictureTarget from{input.format, input.name, input.format == PictureFormat::BankSlot ? slot : -1};
    std::string error;
    host::SourcePicture source;
    const bool read = host::read_source_picture(from, source, error);
    if (read && source.bitmap.pixels.size() !=
                    static_cast<std::size_t>(source.bitmap.width) * static_cast<std::size_t>(source.bitmap.height))
      std::abort();
    // A slot of a file that is no bank: refused, and the file untouched.
    if (!read && input.format == PictureFormat::BankSlot &&
        (host::write_picture(from, host::PictureFile{}, {}, error) || files_fuzz::file_size(input.name) != size))
      std::abort();
    host::PictureFile picture;
    if (!read || !host::read_picture(from, settings, picture, error)) continue;
    round_trip(picture, {PictureFormat::BankSlot, "new.14", slot});
    if (files_fuzz::file_size("new.14") != 2268) std::abort();
    for (PictureFormat format : {PictureFormat::Ngg, PictureFormat::Nol, PictureFormat::Bmp, PictureFormat::Png})
      round_trip(picture, {format, format == PictureFormat::Ngg   ? "out.ngg"
                                   : format == PictureFormat::Nol ? "out.nol"
                                   : format == PictureFormat::Bmp ? "out.bmp"
                                                                  : "out.png"});
  }
  return 0;
}
