// An arbitrary picture bank (and the same bytes as VEK.DAT): thumbnails,
// loading and saving a slot chosen by the input stay within the picture and
// the screen, and saving never makes the bank longer than its 18 slots.
#include <algorithm>

#include "files/bank.h"
#include "files_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("bank");
  files_fuzz::write_input("VEK.14", data, size);
  files_fuzz::write_input("VEK.DAT", data, size);
  auto machine = files_fuzz::start_machine();
  // The slot letter, upper or lower case or outside A..R.
  const std::uint8_t pick = size ? data[0] : 0;
  const auto key = static_cast<std::uint16_t>(pick < 0x80 ? pick : 'a' + pick % 20);
  files_fuzz::run_or_abort([&] {
    read_network_code_file();
    draw_bank_thumbnails();
    machine->keyboard.push(key);
    load_slot();
    machine->keyboard.push(key);
    save_slot();
  });
  if (files_fuzz::file_size("VEK.14") > std::max<std::uintmax_t>(size, 2268)) std::abort();
  return 0;
}
