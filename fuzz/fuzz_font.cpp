// An arbitrary VEK.15: building the index and drawing every code it lists
// (on both glyph paths) stays inside its buffers, and closing the font gives
// back every far-heap node.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/app_state.h"
#include "help/glyph_font.h"
#include "pc/machine.h"

namespace {

// Each fuzzing process works in a directory of its own.
void enter_work_directory() {
  static const bool done = [] {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vek_fuzz_font_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enter_work_directory();
  {
    std::ofstream f("VEK.15", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  pc::MachineConfig config;
  config.echo_text_mode = false;
  pc::Machine machine(config);
  reset_app_state();
  font_open("VEK.15");
  pc::bios_set_mode(0x12);

  // A text of the first codes of the index, a tab, a lone lead byte at the end.
  std::string text;
  int listed = 0;
  for (const GlyphEntry* e = app.glyph_font.head; e != nullptr && listed < 48; e = e->next, ++listed) {
    text += static_cast<char>(e->code >> 8);
    text += static_cast<char>(e->code & 0xFF);
    if (listed % 7 == 3) text += '\t';
  }
  text += '\xa4';
  for (std::uint16_t planar = 0; planar < 2; ++planar) {
    app.glyph_planar = planar;
    draw_text(0, static_cast<std::int16_t>(16 * planar), 7, text.c_str());
    text_at(70, 29, text.c_str());
  }
  font_close();
  if (app.glyph_font.head != nullptr || machine.heap.in_use != 0) std::abort();
  return 0;
}
