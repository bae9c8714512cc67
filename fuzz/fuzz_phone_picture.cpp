// Arbitrary bytes as the simulated phone's picture file, phone.ngg of the
// data directory (its name in the case the first byte picks, the rest its
// bytes): the picture the phone beams is the file's own exactly when the file
// decodes as a text bitmap or a 72x14 PNG, otherwise the test picture with
// the reason; nothing is read out of bounds.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "files_fuzz.h"
#include "host/cli/data_dir_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("phone_picture");
  static const char* const kNames[] = {"phone.ngg", "PHONE.NGG", "Phone.Ngg"};
  std::error_code ec;
  for (const char* name : kNames) std::filesystem::remove(name, ec);
  if (size == 0) return 0;
  const char* name = kNames[data[0] % std::size(kNames)];
  files_fuzz::write_input(name, data + 1, size - 1);
  const std::vector<std::uint8_t> bytes(data + 1, data + size);

  const host::PhonePicture picture = host::phone_picture();
  host::PictureRows rows{};
  std::string error;
  const bool decodes = bytes.size() <= host::PHONE_PICTURE_LIMIT && host::decode_picture_file(name, bytes, rows, error);
  if (decodes) {
    if (picture.source != name || !picture.refusal.empty() || picture.rows != rows) std::abort();
  } else {
    if (picture.refusal.empty() || picture.rows != host::builtin_test_picture()) std::abort();
  }
  return 0;
}
