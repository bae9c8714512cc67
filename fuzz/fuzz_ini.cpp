// Arbitrary vek.ini files through the configuration reader: it never reads
// or writes out of bounds, and every value it sets stays in its field's range.
#include <cstdlib>

#include "files_fuzz.h"
#include "shell/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  files_fuzz::enter_work_directory("ini");
  files_fuzz::write_input("vek.ini", data, size);
  pc::MachineConfig config;
  config.echo_text_mode = false;
  pc::Machine machine(config);
  reset_app_state();
  load_config();
  if (app.com_index > 3 || app.printer_on > 1) std::abort();
  return 0;
}
