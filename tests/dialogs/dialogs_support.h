#pragma once
// What the dialog and file browser tests share: a fresh PC and program state
// with the editor screen drawn in a temporary current directory, a timeline
// of mouse clicks and keys that a modal loop meets as it polls, and readers
// for the screen, the file list and picture files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "host/key_names.h"
#include "pc/machine.h"
#include "shell/config.h"
#include "shell/sandbox.h"

namespace dialogs_test {

using Screen = std::vector<std::uint8_t>;
// A 72x14 picture as 14 strings of 72 characters, '#' set, '.' clear.
using Art = std::vector<std::string>;

struct Box {
  int x1, y1, x2, y2;
};

inline pc::MachineConfig test_machine() {
  pc::MachineConfig config;
  // A loop that waits for input the test never sends fails quickly.
  config.virtual_limit = 600 * pc::kSecond;
  return config;
}

// The mode 0x13 screen as it is now, read without a call into the PC.
inline Screen screen_of(const pc::Machine& m) { return Screen(m.vga.linear(), m.vga.linear() + 64000); }
inline std::uint8_t pixel(const Screen& s, int x, int y) { return s[static_cast<std::size_t>(y * 320 + x)]; }

// Every pixel of the outline of `box` in `s` has `colour`.
inline ::testing::AssertionResult outline_is(const Screen& s, const Box& box, int colour) {
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x) {
      const bool edge = x == box.x1 || x == box.x2 || y == box.y1 || y == box.y2;
      if (edge && pixel(s, x, y) != colour)
        return ::testing::AssertionFailure() << "pixel " << x << ", " << y << " is " << int{pixel(s, x, y)}
                                             << ", not " << colour;
    }
  }
  return ::testing::AssertionSuccess();
}

// The key word a US keyboard gives for a character.
inline std::uint16_t key_of(char ch) { return *host::key_word_for_char(ch); }

inline constexpr std::uint16_t ESC = 0x011B;
inline constexpr std::uint16_t ENTER = 0x1C0D;
inline constexpr std::uint16_t UP = 0x4800;
inline constexpr std::uint16_t DOWN = 0x5000;
inline constexpr std::uint16_t PGUP = 0x4900;
inline constexpr std::uint16_t PGDN = 0x5100;

// Input on the machine's timeline, one thing after another with room between
// them for a button's 100 ms flash. A modal loop started afterwards meets
// them in order as its polling advances the virtual clock.
class Timeline {
 public:
  explicit Timeline(pc::Machine& m) : m_(&m), t_(m.clock.now()) {}

  // A left click at mouse (x, y): press, and 50 ms later the release.
  Timeline& click(int x, int y) { return press_release(x, y, x, y); }
  Timeline& press_release(int px, int py, int rx, int ry) {
    then([m = m_, px, py] { m->mouse.set(px, py, 1); });
    t_ += 50 * pc::kMillisecond;
    at_cursor([m = m_, rx, ry] { m->mouse.set(rx, ry, 0); });
    return *this;
  }
  Timeline& key(std::uint16_t word) {
    return then([m = m_, word] { m->keyboard.push(word); });
  }
  Timeline& keys(std::uint16_t word, int times) {
    for (int i = 0; i < times; ++i) key(word);
    return *this;
  }
  Timeline& type(const std::string& text) {
    for (char ch : text) key(key_of(ch));
    return *this;
  }
  // Runs `fn` a step after the previous thing (to look at the screen or the
  // program state while the loop runs).
  Timeline& then(std::function<void()> fn) {
    t_ += kStep;
    at_cursor(std::move(fn));
    return *this;
  }
  // Runs `fn` `delay` after the previous thing, without moving on.
  Timeline& after(pc::Nanos delay, std::function<void()> fn) {
    m_->scheduler.at(t_ + delay, std::move(fn));
    return *this;
  }
  Timeline& wait(pc::Nanos d) {
    t_ += d;
    return *this;
  }
  pc::Nanos now() const { return t_; }

  static constexpr pc::Nanos kStep = 250 * pc::kMillisecond;

 private:
  void at_cursor(std::function<void()> fn) { m_->scheduler.at(t_, std::move(fn)); }
  pc::Machine* m_;
  pc::Nanos t_;
};

inline std::filesystem::path shipped(const std::string& name) {
  return std::filesystem::path(VEK_SOURCE_DIR) / "data" / name;
}

// An NGG file's bytes for a picture.
inline std::string ngg_file(const Art& art) {
  // The header is not interpreted.
  std::string bytes(16, '\0');
  bytes.replace(0, 3, "NGG");
  bytes[6] = 0x48;
  bytes[8] = 0x0E;
  bytes[10] = 0x01;
  bytes[12] = 0x01;
  for (const std::string& row : art)
    for (char ch : row) bytes += ch == '#' ? '1' : '0';
  return bytes;
}

// A NOL file's bytes for a picture and network code.
inline std::string nol_file(const Art& art, int mcc, int mnc) {
  std::string bytes(20, '\0');
  bytes.replace(0, 3, "NOL");
  bytes[6] = static_cast<char>(mcc & 0xFF);
  bytes[7] = static_cast<char>(mcc >> 8);
  bytes[8] = static_cast<char>(mnc & 0xFF);
  bytes[9] = static_cast<char>(mnc >> 8);
  for (const std::string& row : art)
    for (char ch : row) bytes += ch == '#' ? '1' : '0';
  return bytes;
}

// A picture of its own for each seed: a diagonal band and the seed's bits
// along the top row.
inline Art test_art(int seed) {
  Art art(14, std::string(72, '.'));
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x)
      if ((x + y + seed) % 9 == 0) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
  for (int b = 0; b < 8; ++b)
    art[0][static_cast<std::size_t>(b)] = (seed >> b & 1) != 0 ? '#' : '.';
  return art;
}

inline Art picture_art() {
  Art art(14, std::string(72, '.'));
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x)
      if (picture_pixel(x, y)) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
  return art;
}

inline void set_picture(const Art& art) {
  app.picture.fill(0);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x)
      if (art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') picture_set_pixel(x, y);
}

// The 72x14 screen area at (left, top) read as a picture: '#' for colour
// `on`, '.' for `off`, '?' for anything else.
inline Art screen_art(const Screen& s, int left, int top, int on, int off) {
  Art art(14, std::string(72, '?'));
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 72; ++x) {
      const int p = pixel(s, left + x, top + y);
      art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = p == on ? '#' : p == off ? '.' : '?';
    }
  }
  return art;
}

// Where the file list stands: the highlighted row and the names of the
// highlighted and the top entry.
struct ListState {
  int row = -1;
  std::string current, top;
  bool operator==(const ListState&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const ListState& s) {
  return out << "{row " << s.row << ", current " << s.current << ", top " << s.top << "}";
}
inline ListState list_state() {
  const DirList& list = app.dir_list;
  return {list.row, list.current ? list.current->name : "", list.top ? list.top->name : ""};
}

// Every test: the program's start values (as load_config sets them without
// vek.ini or VEK.DAT), the shipped glyph font and a small bank in a temporary
// current directory, and the editor screen drawn with the pointer shown.
class DialogsTest : public ::testing::Test {
 protected:
  DialogsTest() : machine(test_machine()) {}
  void SetUp() override {
    reset_app_state();
    load_config();
    // Set pixels in light red, so that they differ from a cleared screen.
    app.color_on = 12;
    dir.write("VEK.14", sandbox::test_bank());
    std::filesystem::copy_file(shipped("VEK.15"), dir.path() / "VEK.15");
    mouse_reset();
    mouse_cursor(1);
    redraw_editor();
    input = Timeline(machine);
  }
  // Lets whatever the timeline still holds happen, empties the keyboard and
  // starts a new timeline from now: for one case after another in a test.
  void settle() {
    machine.wait_until(input.now() + Timeline::kStep);
    machine.keyboard.clear();
    machine.mouse.set(machine.mouse.x, machine.mouse.y, 0);
    input = Timeline(machine);
  }
  Screen screen() const { return screen_of(machine); }
  std::string text(int column, int row, std::size_t length) const {
    return sandbox::text_at(machine, column, row, length);
  }
  void write(const std::string& name, const std::string& bytes) const { dir.write(name, bytes); }
  std::string read(const std::string& name) const { return dir.read(name); }

  pc::Machine machine;
  sandbox::TempDir dir;
  Timeline input{machine};
};

}  // namespace dialogs_test
