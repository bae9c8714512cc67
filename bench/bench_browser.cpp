// The file browser in a directory of many long-named text bitmaps: what one
// Down key costs (the bar off the old entry and its preview, the bar on the
// next entry and its preview), and what opening the browser costs (the
// listing and the first preview).
//
// Every preview opens its file by the short alias find first showed; each
// key should cost well under 1 ms at 10,000 files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/mouse.h"
#include "dialogs/file_browser.h"
#include "editor/editor_screen.h"
#include "host/cli/picture_files.h"
#include "pc/machine.h"
#include "shell/config.h"

namespace {

constexpr std::uint16_t kDown = 0x5000;
constexpr std::uint16_t kEsc = 0x011B;
constexpr int kKeysPerRun = 100;

// A directory of `files` NGG files with long names ("logo of my caller group
// 00001.ngg"), shown under aliases LOGOOF~1.NGG, LOGOO~10.NGG and so on.
// Made once per count and kept for the whole benchmark run.
class ManyPictures {
 public:
  explicit ManyPictures(int files) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vekbench-browser-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    host::PictureRows rows{};
    for (int i = 0; i < 72 * 14; ++i) host::set_picture_pixel(rows, i % 72, i / 72, (i * 7 + i / 72) % 5 == 0);
    const std::vector<std::uint8_t> bytes = host::ngg_bytes(rows);
    const std::string ngg(bytes.begin(), bytes.end());
    std::ofstream(dir_ / "VEK.14", std::ios::binary) << std::string(18 * 126, '\0');
    for (int i = 1; i <= files; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "logo of my caller group %05d.ngg", i);
      std::ofstream(dir_ / name, std::ios::binary) << ngg;
    }
  }
  ~ManyPictures() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  ManyPictures(const ManyPictures&) = delete;
  ManyPictures& operator=(const ManyPictures&) = delete;
  const std::filesystem::path& path() const { return dir_; }

  static const ManyPictures& of(int files) {
    static std::map<int, std::unique_ptr<ManyPictures>> made;
    std::unique_ptr<ManyPictures>& dir = made[files];
    if (!dir) dir = std::make_unique<ManyPictures>(files);
    return *dir;
  }

 private:
  std::filesystem::path dir_;
};

pc::MachineConfig endless() {
  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.virtual_limit = std::numeric_limits<pc::Nanos>::max() / 4;
  return config;
}

class InDirectory {
 public:
  explicit InDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

// Feeds the browser Down keys, one whenever the keyboard is empty, then
// ESC. The first key is taken once the listing is built; from the moment it
// has been handled the host time of the next `keys` keys is noted.
struct KeyFeeder {
  pc::Machine& machine;
  int keys;
  int pushed = 0;
  std::chrono::steady_clock::time_point first{}, last{};
  void tick() {
    if (machine.keyboard.empty()) {
      const auto now = std::chrono::steady_clock::now();
      if (pushed == 1) first = now;
      if (pushed == keys + 1) {
        last = now;
        machine.keyboard.push(kEsc);
        return;
      }
      machine.keyboard.push(kDown);
      ++pushed;
    }
    machine.scheduler.at(machine.clock.now() + pc::kMillisecond, [this] { tick(); });
  }
};

// Runs the browser for *.NGG with `keys` Down keys; the host time the keys took.
std::chrono::duration<double> browse(pc::Machine& machine, int keys) {
  KeyFeeder feeder{machine, keys};
  machine.scheduler.at(machine.clock.now() + pc::kMillisecond, [&feeder] { feeder.tick(); });
  app.import_type = 2;
  char name[13] = {};
  file_browser(name);
  return feeder.last - feeder.first;
}

void start_program() {
  reset_app_state();
  load_config();
  mouse_reset();
  redraw_editor();
}

// One Down key: the manual time of each iteration is the time of a run's
// keys divided by their number, so the figure is the cost of one key.
void BM_BrowserDownKey(benchmark::State& state) {
  InDirectory here(ManyPictures::of(static_cast<int>(state.range(0))).path());
  pc::Machine machine(endless());
  start_program();
  for (auto _ : state) state.SetIterationTime(browse(machine, kKeysPerRun).count() / kKeysPerRun);
  state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_BrowserDownKey)->Arg(100)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Opening the browser and leaving it with ESC at once: the listing and the
// first preview.
void BM_BrowserOpen(benchmark::State& state) {
  InDirectory here(ManyPictures::of(static_cast<int>(state.range(0))).path());
  pc::Machine machine(endless());
  start_program();
  for (auto _ : state) {
    machine.keyboard.push(kEsc);
    app.import_type = 2;
    char name[13] = {};
    benchmark::DoNotOptimize(file_browser(name));
  }
}
BENCHMARK(BM_BrowserOpen)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
