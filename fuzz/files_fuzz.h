#pragma once
// Shared by the picture-file fuzz targets: a work directory of the process's
// own, the input written there as a file, and a fresh machine whose run
// stops early if the program waits for input nobody gives.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/app_state.h"
#include "pc/machine.h"

namespace files_fuzz {

inline void enter_work_directory(const char* target) {
  static const bool done = [target] {
    const auto dir = std::filesystem::temp_directory_path() /
                     (std::string("vek_fuzz_") + target + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)done;
}

// A new file each time: a file cut short and written again (or renamed
// over) makes some file systems flush it on close, which slows a run tenfold.
inline void write_input(const char* name, const std::uint8_t* data, std::size_t size) {
  std::remove(name);
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::uintmax_t file_size(const char* name) { return std::filesystem::file_size(name); }

// A machine in mode 0x13 with the program's start values.
inline std::unique_ptr<pc::Machine> start_machine() {
  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.virtual_limit = 120 * pc::kSecond;
  auto machine = std::make_unique<pc::Machine>(config);
  reset_app_state();
  std::strcpy(app.bank_path, "VEK.14");
  app.color_off = 10;
  app.mcc = 466;
  app.mnc = 99;
  pc::bios_set_mode(0x13);
  return machine;
}

// A run that waits for input it never gets is a hang of the program.
template <typename F>
void run_or_abort(F&& body) {
  try {
    body();
  } catch (const pc::MachineHalt&) {
    std::abort();
  }
}

}  // namespace files_fuzz
