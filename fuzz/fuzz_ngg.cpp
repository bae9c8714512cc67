// An arbitrary *.NGG: the loader reads no more than the file holds and
// writes only the 126 bytes of the picture.
#include "files/text_bitmap.h"
#include "files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("ngg");
  files_fuzz::write_input("FUZZ.NGG", data, size);
  auto machine = files_fuzz::start_machine();
  files_fuzz::run_or_abort([] { load_ngg("FUZZ.NGG"); });
  return 0;
}
