#pragma once
// VGA display: modes 0x03 (80x25 text), 0x12 (640x480x16, planar) and 0x13
// (320x200x256, linear), the BIOS text cursor, and the default palettes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

struct Rgb {
  std::uint8_t r, g, b;
};

// Code page 437 fonts from console-data (GPL-2): the VGA 8x16 set and the
// BIOS 8x8 set (the top 8 rows of the 8x9 set).
extern const std::uint8_t kFont8x16[256][16];
extern const std::uint8_t kFont8x8[256][8];
// The Unicode character each code page 437 code stands for (0 for code 0),
// for showing console text on the host's terminal.
extern const std::uint16_t kCp437Unicode[256];

class Vga {
 public:
  Vga();
  std::uint8_t mode() const { return mode_; }
  int width() const;    // pixels (text mode: 640)
  int height() const;   // pixels (text mode: 400)
  int columns() const;  // text cells: 80, 80, 40
  int rows() const;     // 25, 30, 25
  int cell_height() const;  // pixels per text row: 16, 16, 8

  // BIOS services (see pc/services.h for their meaning).
  void set_mode(std::uint8_t mode);
  void set_cursor(int row, int column);
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  void write_char_attr(std::uint8_t ch, std::uint8_t attribute, int count);
  // Returns true when the character was the bell (nothing drawn).
  bool teletype(std::uint8_t ch, std::uint8_t colour);
  void write_pixel(int x, int y, std::uint8_t colour);
  std::uint8_t read_pixel(int x, int y) const;

  // Display memory at segment 0xA000.
  std::uint8_t memory_read(std::uint16_t offset) const;
  void memory_write(std::uint16_t offset, std::uint8_t value);
  // Sequencer (0x3C4/0x3C5) and graphics controller (0x3CE/0x3CF) ports.
  std::uint8_t port_read(std::uint16_t port) const;
  void port_write(std::uint16_t port, std::uint8_t value);
  std::uint8_t map_mask() const { return map_mask_; }

  // What the screen shows: the palette index of pixel (x, y) (text mode:
  // the rendered character cell), and the palette's true colour.
  std::uint8_t pixel(int x, int y) const;
  Rgb palette(std::uint8_t index) const;
  // The palette indices of the whole row `y` (width() of them) into `out`,
  // as pixel() gives them, faster.
  void scanline(int y, std::uint8_t* out) const;
  // The character at a text cell (0-based). Text mode: the text buffer.
  // Graphics modes: read back from the cell's pixels by matching them against
  // the mode's font (an all-black cell is a blank, a cell of one other colour
  // the full block 0xDB, a cell that is no character '?').
  std::uint8_t text_char(int row, int column) const;
  // A whole row of text cells, trailing blanks removed.
  std::string text_row(int row) const;

  // Linear mode-0x13 memory, for fast host rendering and tests. Taking it
  // for writing counts as a change of the screen.
  const std::uint8_t* linear() const { return linear_.data(); }
  std::uint8_t* linear() {
    changed(0, kMaxHeight);
    return linear_.data();
  }

  // Grows with every write that can change what the screen shows: display
  // memory, a pixel, a character, a scroll, a mode switch (which also sets
  // the palette). A front end that presents only when it moved costs next to
  // nothing while the program sits idle.
  std::uint64_t changes() const { return changes_; }
  // The count changes() had after the latest change of scanline `y` (0 for a
  // row never changed, or out of range). Every write that counts stamps the
  // rows it can change, so the rows whose stamp is above a count taken
  // earlier are the rows that changed since; a front end converts only those.
  std::uint64_t row_changes(int y) const {
    return y >= 0 && y < kMaxHeight ? row_changes_[static_cast<std::size_t>(y)] : 0;
  }
  static constexpr int kMaxHeight = 480;  // the tallest mode's scanlines

 private:
  std::uint8_t mode_ = 0x03;
  int cursor_row_ = 0, cursor_column_ = 0;
  std::array<std::uint8_t, 65536> linear_{};                // mode 0x13
  std::array<std::array<std::uint8_t, 65536>, 4> planes_{};  // mode 0x12
  std::array<std::uint16_t, 80 * 25> text_{};               // mode 0x03: char | attr << 8
  std::uint8_t seq_index_ = 0, map_mask_ = 0x0F;
  std::uint8_t gc_index_ = 0, read_map_ = 0;
  std::uint64_t changes_ = 0;
  std::array<std::uint64_t, kMaxHeight> row_changes_{};
  // Counts one change of scanlines [first, end) and stamps them.
  void changed(int first, int end);
  void scroll_up();
  void draw_cell(int row, int column, std::uint8_t ch, std::uint8_t fg);
};

// The current screen as a PNG at its own resolution (one image pixel per
// screen pixel, true colours, no mouse pointer): its bytes in `out`, or
// written to `path`. Returns false on failure.
bool screen_png(const Vga& vga, std::vector<std::uint8_t>& out);
bool write_png(const Vga& vga, const std::string& path);

}  // namespace pc
