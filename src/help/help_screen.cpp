// The help screen with its Chinese and English pages, the page renderer, and
// the viewer for received business cards, calendar notes and print data.
#include "help/help_screen.h"

#include <array>
#include <cstring>

#include "base/app_state.h"
#include "base/program_info.h"
#include "editor/screen.h"
#include "help/glyph_font.h"
#include "pc/services.h"

namespace {

constexpr std::size_t kLineBuffer = 256;  // a line holds at most 255 bytes
constexpr int kScreenRows = 30;
constexpr std::uint16_t kKeyEsc = 0x011B;
constexpr std::uint16_t kKeyF1 = 0x3B00;

}  // namespace

void show_text(const char* text) {
  std::array<char, kLineBuffer> line;
  const char* p = text;
  int row = 1;
  while (*p != 0 && row <= kScreenRows) {
    line.fill(0);
    std::size_t length = 0;
    // Copy up to the line feed, dropping carriage returns; bytes past the
    // buffer's 255 are skipped so an over-long line is cut, not spilled.
    for (; *p != 0 && *p != '\n'; ++p) {
      if (*p != '\r' && length < kLineBuffer - 1) line[length++] = *p;
    }
    if (*p == '\n') ++p;
    text_at(1, static_cast<std::int16_t>(row), line.data());
    ++row;
  }
}

void show_help_page(int flag) {
  show_text(flag != 0 ? chinese_help_page : english_help_page);
  text_at(1, 29, COPYRIGHT_LINE);
  text_at(1, 30, CONTACT_LINE);
}

void show_help() {
  font_open("VEK.15");
  set_video_mode(0x12);
  int flag = 1;
  show_help_page(flag);
  std::uint16_t key = 0;
  // A byte arriving on the port ends the help at once and stays queued for
  // the main loop, which has to answer the phone.
  while (key != kKeyEsc && app.rx_count == 0) {
    if (!pc::bios_key_ready()) continue;
    key = pc::bios_read_key();
    if (key == kKeyF1) {
      flag ^= 1;
      clear_cells(0, 0, 80, 30, ' ');
      show_help_page(flag);
    }
  }
  font_close();
  set_video_mode(0x03);
}

void show_received_content() {
  std::size_t start = 0;
  switch (app.content_kind) {
    case CONTENT_NAME_CARD:
    case CONTENT_CALENDAR:
      start = 5;  // after the four bytes that gave the kind and one more
      break;
    case CONTENT_PRINT_DATA:
      start = 0;
      break;
    default:
      return;  // nothing received, or a group graphic: nothing to show
  }
  // A terminated copy, so that a buffer filled to the last byte is never
  // read past its end.
  std::array<char, CONTENT_BUFFER_SIZE + 1> text{};
  std::memcpy(text.data(), app.content_buffer.data() + start, CONTENT_BUFFER_SIZE - start);
  mouse_cursor(0);
  set_video_mode(0x12);
  show_text(text.data());
  pc::bios_read_key();
}
