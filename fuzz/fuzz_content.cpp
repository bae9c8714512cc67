// Arbitrary received content through the main loop's classification, the F3
// viewer (with the glyph font, so Big5 pairs are looked up and drawn) and the
// printer stream: nothing is read or written outside the content buffer, the
// screen or the font's nodes, and the printer copy stays within its bound.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/app_state.h"
#include "editor/screen.h"
#include "help/glyph_font.h"
#include "help/help_screen.h"
#include "pc/machine.h"
#include "shell/main_loop.h"

namespace {

namespace fs = std::filesystem;

// A work directory of the process's own with the shipped bank and font, so
// the editor screen drawn after the viewer finds its thumbnails.
void enter_work_directory() {
  static const bool done = [] {
    const fs::path data = fs::path(VEK_SOURCE_DIR) / "data";
    const fs::path dir = fs::temp_directory_path() / ("vek_fuzz_content_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* name : {"VEK.14", "VEK.15"}) {
      fs::copy_file(data / name, dir / name, fs::copy_options::overwrite_existing);
    }
    fs::current_path(dir);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  enter_work_directory();
  static pc::Machine* machine = [] {
    pc::MachineConfig config;
    config.echo_text_mode = false;
    config.serial_ports = 0;
    config.virtual_limit = 1LL << 62;
    config.printer = "/dev/null";
    return new pc::Machine(config);
  }();
  reset_app_state();
  std::strcpy(app.bank_path, "VEK.14");
  app.color_on = 0;
  app.color_off = 10;
  app.printer_on = 1;
  main_loop_init();
  set_video_mode(0x13);  // the editor screen, where content is classified
  app.content_buffer.fill(0);
  const std::size_t n = std::min(size, static_cast<std::size_t>(CONTENT_BUFFER_SIZE));
  std::memcpy(app.content_buffer.data(), data, n);
  app.content_length = static_cast<std::uint16_t>(std::min<std::size_t>(n, CONTENT_BUFFER_SIZE - 1));
  app.content_complete = 1;
  machine->keyboard.clear();
  classify_content();
  if (app.content_kind < CONTENT_PRINT_DATA || app.content_kind > CONTENT_CALENDAR) std::abort();
  // F3: the viewer waits for one key. The editor screen it goes back to is
  // drawn only for every sixteenth input, which keeps the rest fast.
  machine->keyboard.push(0x011B);
  font_open("VEK.15");
  if ((data[size - 1] & 15) == 0) {
    app.pending_action = ACTION_SHOW;
    run_pending_action();
  } else if (app.content_kind != CONTENT_GROUP_GRAPHIC) {
    show_received_content();
  }
  font_close();
  if (machine->printer_output.size() > pc::Machine::kPrinterTail) std::abort();
  if (machine->heap.in_use != 0) std::abort();
  return 0;
}
