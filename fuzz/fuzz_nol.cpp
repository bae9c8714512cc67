// An arbitrary *.NOL: the header and pixel reads stay within the file, the
// network code is printed whatever it holds, and only the 126 bytes of the
// picture are written.
#include "files/text_bitmap.h"
#include "files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("nol");
  files_fuzz::write_input("FUZZ.NOL", data, size);
  auto machine = files_fuzz::start_machine();
  files_fuzz::run_or_abort([] { load_nol("FUZZ.NOL"); });
  return 0;
}
