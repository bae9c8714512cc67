// Arbitrary bytes as the simulated phone's own picture file (phone.ngg, which
// a receive and the window's Ctrl+P beam): reading it from the file never
// reads or writes out of bounds, a failure leaves the picture as it was, and
// a picture read is the same once written as an NGG and read again.
#include <cstdlib>

#include "files_fuzz.h"
#include "host/cli/picture_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("phone_picture");
  files_fuzz::write_input("phone.ngg", data, size);
  const host::PictureRows before = host::builtin_test_picture();
  host::PictureRows rows = before;
  std::string error;
  if (!host::read_picture_file("phone.ngg", rows, error)) {
    if (rows != before || error.empty()) std::abort();
    return 0;
  }
  host::PictureRows back{};
  if (!host::decode_text_bitmap(host::ngg_bytes(rows), back, error) || back != rows) std::abort();
  return 0;
}
