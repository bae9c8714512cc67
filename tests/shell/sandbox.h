#pragma once
// A fresh PC and a fresh program state in an empty temporary directory that
// is the program's current directory for the test's lifetime.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "editor/picture.h"
#include "pc/machine.h"

namespace sandbox {

class TempDir {
 public:
  TempDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vektest-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    dir_ = mkdtemp(buffer.data());
    std::filesystem::current_path(dir_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

// A bank of 18 slots whose slot s has pixel (s, s % 14) and pixel (71, 0) set.
inline std::string test_bank() {
  std::string bank(18 * 126, '\0');
  for (int s = 0; s < 18; ++s) {
    const int y = s % 14;
    bank[static_cast<std::size_t>(s * 126 + y * 9 + s / 8)] =
        static_cast<char>(bank[static_cast<std::size_t>(s * 126 + y * 9 + s / 8)] | (0x80 >> (s % 8)));
    bank[static_cast<std::size_t>(s * 126 + 8)] = static_cast<char>(bank[static_cast<std::size_t>(s * 126 + 8)] | 0x01);
  }
  return bank;
}

// The start values the editor screen needs (as load_config leaves them
// without vek.ini), the bank file, and a pointer shown as after start-up.
inline void editor_state(TempDir& dir) {
  dir.write("VEK.14", test_bank());
  app.color_on = 0;
  app.color_off = 10;
  app.com_index = 1;
  app.send_as = SEND_AS_GROUP_GRAPHIC;
  std::strcpy(app.bank_path, "VEK.14");
}

// Screen reading helpers, mode 0x13.
inline std::uint8_t px(const pc::Machine& m, int x, int y) { return m.vga.pixel(x, y); }

// The text of 1-based cell row `row`, trailing blanks removed.
inline std::string text_row(const pc::Machine& m, int row) { return m.vga.text_row(row - 1); }
inline std::string text_at(const pc::Machine& m, int column, int row, std::size_t length) {
  std::string line = text_row(m, row);
  line.resize(80, ' ');
  return line.substr(static_cast<std::size_t>(column - 1), length);
}

// True when every pixel of 1-based text cell (column, row) is lit (the full
// block 0xDB), false when any is colour 0.
inline bool cell_full(const pc::Machine& m, int column, int row) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (m.vga.pixel(8 * (column - 1) + x, 8 * (row - 1) + y) == 0) return false;
  return true;
}
inline bool cell_blank(const pc::Machine& m, int column, int row) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if (m.vga.pixel(8 * (column - 1) + x, 8 * (row - 1) + y) != 0) return false;
  return true;
}

// Samples the pointer's visibility counter at every service call into the PC
// (every BIOS, DOS and mouse call and port access) while it runs.
class PointerWatch {
 public:
  explicit PointerWatch(pc::Machine& m) : machine_(m) { arm(); }
  ~PointerWatch() { stop(); }
  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;
  void stop() {
    if (event_ != 0) machine_.scheduler.cancel(event_);
    event_ = 0;
  }
  const std::vector<int>& samples() const { return samples_; }
  int visible_samples() const {
    int n = 0;
    for (int v : samples_) n += v >= 0 ? 1 : 0;
    return n;
  }

 private:
  void arm() {
    // A service call costs a microsecond of machine time, so one sample per
    // microsecond sees every call (and a pause without spinning through it).
    event_ = machine_.scheduler.at(machine_.clock.now() + pc::kMicrosecond, [this] {
      samples_.push_back(machine_.mouse.visibility);
      arm();
    });
  }
  pc::Machine& machine_;
  std::vector<int> samples_;
  pc::Scheduler::EventId event_ = 0;
};

}  // namespace sandbox
