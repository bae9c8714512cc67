#pragma once
// Shared set-up of the picture-file tests: a fresh machine and program state,
// a temporary directory as the current directory, and helpers to write files,
// to read the screen and to show pictures as '.'/'#' rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "pc/machine.h"

namespace files_test {

using Bytes = std::vector<std::uint8_t>;
// A 72x14 picture as 14 strings of 72 characters, '#' set, '.' clear.
using Art = std::vector<std::string>;

inline std::filesystem::path fixture_path(const std::string& name) {
  return std::filesystem::path(VEK_SOURCE_DIR) / "tests" / "files" / "fixtures" / name;
}

inline Bytes read_host_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_host_file(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads a '.'/'#' picture file (blank lines and ';' comments skipped).
inline Art read_art(const std::filesystem::path& path) {
  std::ifstream in(path);
  Art art;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ';') art.push_back(line);
  }
  return art;
}

inline Art blank_art() { return Art(PICTURE_HEIGHT, std::string(PICTURE_WIDTH, '.')); }

inline Art invert_art(Art art) {
  for (auto& row : art) {
    for (auto& ch : row) ch = ch == '#' ? '.' : '#';
  }
  return art;
}

// The picture in memory, read straight from its column-form bytes.
inline Art picture_art() {
  Art art = blank_art();
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      const std::uint8_t byte = app.picture[static_cast<std::size_t>((x / 8) * 14 + y)];
      if (byte & (0x80 >> (x % 8))) art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
    }
  }
  return art;
}

inline void set_picture_art(const Art& art) {
  app.picture.fill(0);
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      if (art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') {
        app.picture[static_cast<std::size_t>((x / 8) * 14 + y)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
}

// 126 bytes of row form for a picture.
inline Bytes rows_of(const Art& art) {
  Bytes rows(PICTURE_BYTES, 0);
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      if (art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#') {
        rows[static_cast<std::size_t>(y * 9 + x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return rows;
}

// The pixels (as palette indices) of a 72x14 screen area.
inline std::uint8_t screen_at(int x, int y) { return pc::Machine::current().vga.linear()[y * 320 + x]; }

// A 72x14 screen area as art: '#' where the pixel has colour `on`, '.' where
// it has colour `off`, '?' for anything else.
inline Art screen_art(int left, int top, std::uint8_t on, std::uint8_t off) {
  Art art = blank_art();
  for (int y = 0; y < PICTURE_HEIGHT; ++y) {
    for (int x = 0; x < PICTURE_WIDTH; ++x) {
      const std::uint8_t p = screen_at(left + x, top + y);
      art[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = p == on ? '#' : p == off ? '.' : '?';
    }
  }
  return art;
}

// The text shown in `count` cells from (column, row) of the 40x25 grid of
// mode 0x13, recognised from the BIOS 8x8 font: lit pixels against colour 0.
inline std::string screen_text(int column, int row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int x0 = 8 * (column - 1 + i), y0 = 8 * (row - 1);
    char found = '?';
    for (int pass = 0; pass < 2 && found == '?'; ++pass) {
      for (int ch = pass == 0 ? 0x20 : 0; ch < (pass == 0 ? 0x7F : 0x100); ++ch) {
        bool same = true;
        for (int y = 0; y < 8 && same; ++y) {
          for (int x = 0; x < 8 && same; ++x) {
            const bool lit = screen_at(x0 + x, y0 + y) != 0;
            same = lit == ((pc::kFont8x8[ch][y] & (0x80 >> x)) != 0);
          }
        }
        if (same) {
          found = static_cast<char>(ch);
          break;
        }
      }
    }
    text += found;
  }
  return text;
}

// Every test: a fresh PC in mode 0x13 and the program's start values, in a
// temporary directory that is the current directory while the test runs.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    std::strcpy(app.bank_path, "VEK.14");
    // Set pixels in light red rather than the default black, so that drawn
    // pixels differ from the black of a cleared screen.
    app.color_on = 12;
    app.color_off = 10;
    app.mcc = 466;
    app.mnc = 99;
    pc::bios_set_mode(0x13);
    old_dir_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "vekfiles.XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    std::filesystem::remove_all(dir_);
  }

  void write_file(const std::string& name, const Bytes& bytes) { write_host_file(dir_ / name, bytes); }
  Bytes read_file(const std::string& name) { return read_host_file(dir_ / name); }
  void copy_fixture(const std::string& fixture, const std::string& name) {
    write_file(name, read_host_file(fixture_path(fixture)));
  }
  void make_read_only(const std::string& name) {
    std::filesystem::permissions(dir_ / name,
                                 std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
  }
  // A key word in the BIOS keyboard queue (scan code high, character low).
  void press_key(std::uint16_t key_word) { machine_.keyboard.push(key_word); }

  pc::Machine machine_;
  std::filesystem::path dir_;

 private:
  std::filesystem::path old_dir_;
};

}  // namespace files_test
