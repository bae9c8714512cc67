// A full help page drawn through the BIOS pixel service and through direct
// planar writes. Reports host time per page and the machine time the page
// costs the PC (what a user of the period would wait).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <system_error>

#include "base/app_state.h"
#include "help/glyph_font.h"
#include "help/help_screen.h"
#include "pc/machine.h"

namespace fs = std::filesystem;

namespace {

// The shipped font next to this source file's folder.
fs::path shipped_font() { return fs::path(__FILE__).parent_path().parent_path() / "data" / "VEK.15"; }

int glyphs_on_page(const char* text) {
  int count = 0;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p >= 0x80 && p[1] != 0 && font_find(static_cast<std::uint16_t>(*p << 8 | p[1])) != 0) {
      ++count;
      ++p;
    }
  }
  return count;
}

void help_page(benchmark::State& state) {
  const int flag = static_cast<int>(state.range(0));
  const auto planar = static_cast<std::uint16_t>(state.range(1));
  std::error_code ec;
  const fs::path saved = fs::current_path();
  const fs::path dir = fs::temp_directory_path() / "vek_bench_help";
  fs::create_directories(dir, ec);
  fs::copy_file(shipped_font(), dir / "VEK.15", fs::copy_options::overwrite_existing, ec);
  fs::current_path(dir, ec);

  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.virtual_limit = 1'000'000 * pc::kSecond;
  pc::Machine machine(config);
  reset_app_state();
  font_open("VEK.15");
  pc::bios_set_mode(0x12);
  app.glyph_planar = planar;
  if (app.glyph_font.head == nullptr) state.SkipWithError("VEK.15 not found");

  const pc::Nanos start = machine.clock.now();
  for (auto _ : state) {
    show_help_page(flag);
    benchmark::ClobberMemory();
  }
  const double pages = static_cast<double>(state.iterations());
  state.counters["machine_ms_per_page"] =
      static_cast<double>(machine.clock.now() - start) / pc::kMillisecond / pages;
  state.counters["glyphs"] = glyphs_on_page(flag ? chinese_help_page : english_help_page);
  state.counters["pages_per_s"] = benchmark::Counter(pages, benchmark::Counter::kIsRate);
  font_close();
  fs::current_path(saved, ec);
}

}  // namespace

// Arguments: page (1 Chinese, 0 English), path (0 BIOS pixels, 1 planar).
BENCHMARK(help_page)
    ->ArgNames({"chinese", "planar"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);
