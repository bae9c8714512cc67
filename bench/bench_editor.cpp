// The main loop's idle pass and the full editor redraw, on the virtual PC.
//
// The loop must take in 11,520 bytes a second at 115200 bit/s, one byte a
// pass, with room to spare: an idle pass should stay under 2 us. A full
// redraw of the editor screen should stay under 1 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "base/app_state.h"
#include "editor/editor_screen.h"
#include "editor/screen.h"
#include "pc/machine.h"
#include "port/uart_driver.h"
#include "shell/config.h"
#include "shell/main_loop.h"

namespace {

// An empty working directory with a picture bank, for the thumbnails.
class BenchDir {
 public:
  BenchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vekbench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    std::filesystem::current_path(dir_);
    std::string bank(18 * 126, '\0');
    for (std::size_t i = 0; i < bank.size(); i += 7) bank[i] = static_cast<char>(0x5A);
    std::ofstream("VEK.14", std::ios::binary) << bank;
  }
  ~BenchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

 private:
  std::filesystem::path previous_, dir_;
};

pc::MachineConfig endless() {
  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.virtual_limit = std::numeric_limits<pc::Nanos>::max() / 4;
  return config;
}

// The program as start-up leaves it, without entering the loop.
void start_editor() {
  reset_app_state();
  load_config();
  mouse_reset();
  redraw_editor();
  app.bios_port_table = 0x00400000;
  uart_open(DIVISOR_9600);
  main_loop_init();
}

void BM_MainLoopIdlePass(benchmark::State& state) {
  BenchDir dir;
  pc::Machine machine(endless());
  start_editor();
  machine.mouse.set(320, 150, 0);  // outside the grid, no button
  for (auto _ : state) {
    benchmark::DoNotOptimize(main_loop_pass());
  }
  state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainLoopIdlePass);

void BM_MainLoopIdlePassOverTheGrid(benchmark::State& state) {
  BenchDir dir;
  pc::Machine machine(endless());
  start_editor();
  machine.mouse.set(100, 20, 0);  // resting over one cell: highlighted once, then nothing
  for (auto _ : state) {
    benchmark::DoNotOptimize(main_loop_pass());
  }
}
BENCHMARK(BM_MainLoopIdlePassOverTheGrid);

void BM_RedrawEditor(benchmark::State& state) {
  BenchDir dir;
  pc::Machine machine(endless());
  start_editor();
  for (auto _ : state) {
    redraw_editor();
  }
}
BENCHMARK(BM_RedrawEditor)->Unit(benchmark::kMicrosecond);

}  // namespace
