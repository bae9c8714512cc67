// The window's work: what an idle program costs it per pump (nothing changed,
// nothing converted or presented), and what one changed frame costs, for
// each screen mode at the size the window opens at on a 1280x1024 desktop.
// The window runs on SDL's offscreen driver, so no display is needed.
#ifdef VEK_WINDOW
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/window/window.h"
#include "pc/machine.h"
#include "pc/services.h"

namespace {

constexpr int kWidth = 1152, kHeight = 864;  // 90 % of 1280x1024, 4:3

std::unique_ptr<host::Window> open_window(pc::Machine& machine) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string error;
  std::unique_ptr<host::Window> window = host::Window::open(machine, nullptr, error);
  if (window) SDL_SetWindowSize(SDL_GetWindowFromID(1), kWidth, kHeight);
  return window;
}

// One pump of the window while the program sits idle: the events, the title
// watch, and the check that nothing on the screen changed.
void BM_WindowIdlePump(benchmark::State& state) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine machine(config);
  std::unique_ptr<host::Window> window = open_window(machine);
  if (!window) {
    state.SkipWithError("no window on the offscreen driver");
    return;
  }
  pc::bios_set_mode(0x13);
  for (int i = 0; i < 100; ++i) window->pump();  // the resize and its frame
  window->render();
  const int frames = window->frames();
  for (auto _ : state) window->pump();
  if (window->frames() != frames) state.SkipWithError("an idle pump presented a frame");
}
BENCHMARK(BM_WindowIdlePump);

// One changed frame: the whole screen converted (a pixel changed on every
// scanline), the pointer drawn in, scaled sharp into the 1152x864 window and
// presented. Mode 0x13 (editor), 0x12 (help page, network code entry).
void BM_WindowChangedFrame(benchmark::State& state) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine machine(config);
  std::unique_ptr<host::Window> window = open_window(machine);
  if (!window) {
    state.SkipWithError("no window on the offscreen driver");
    return;
  }
  pc::bios_set_mode(static_cast<std::uint8_t>(state.range(0)));
  machine.mouse.visibility = 0;
  int n = 0;
  for (auto _ : state) {
    for (int y = 0; y < machine.vga.height(); ++y)
      machine.vga.write_pixel(n % 320, y, static_cast<std::uint8_t>(n % 16));
    ++n;
    window->render();
  }
  state.counters["frames"] = window->frames();
}
BENCHMARK(BM_WindowChangedFrame)->Arg(0x13)->Arg(0x12)->Unit(benchmark::kMicrosecond);

// One frame after one text cell changed, as the network code entry's
// blinking cursor changes it (mode 0x12, 8x16 pixels): only the rows the
// cell reaches are converted, scaled and presented.
void BM_WindowChangedCell(benchmark::State& state) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  pc::Machine machine(config);
  std::unique_ptr<host::Window> window = open_window(machine);
  if (!window) {
    state.SkipWithError("no window on the offscreen driver");
    return;
  }
  pc::bios_set_mode(0x12);
  machine.mouse.visibility = 0;
  for (int i = 0; i < 100; ++i) window->pump();  // the resize and its frame
  window->render();
  int n = 0;
  for (auto _ : state) {
    machine.vga.set_cursor(14, 21);
    machine.vga.write_char_attr(n++ % 2 ? '_' : ' ', 7, 1);
    window->render();
  }
  state.counters["frames"] = window->frames();
  state.counters["rows"] = window->last_update().h;
}
BENCHMARK(BM_WindowChangedCell)->Unit(benchmark::kMicrosecond);

}  // namespace
#endif  // VEK_WINDOW
