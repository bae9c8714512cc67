// The network code entry: a 640x480 page that explains the code and lists
// operators, and a line where the user types the five digits of the code.
// The code goes into the program state and VEK.DAT; the dialog screen it was
// called from comes back exactly as it was.
#include "dialogs/network_code_entry.h"

#include <array>
#include <cstdint>

#include "base/app_state.h"
#include "base/program_info.h"
#include "base/status.h"
#include "dialogs/dialog_kit.h"
#include "dialogs/dialogs.h"
#include "editor/screen.h"
#include "files/bank.h"
#include "help/glyph_font.h"
#include "help/help_screen.h"
#include "pc/services.h"

namespace {

constexpr char NO_MEMORY[] = "Memory not enough ! ";
constexpr std::uint8_t MODE_PAGE = 0x12;
constexpr std::uint8_t MODE_EDITOR = 0x13;
constexpr int DIGITS = 5;
constexpr std::int16_t ENTRY_ROW = 15;

// The cell of digit p: the three country digits left of the page's dash at
// column 25, the two network digits right of it, one blank column between.
std::int16_t digit_column(int p) { return static_cast<std::int16_t>(p < 3 ? 21 + p : 24 + p); }

void show_at_digit(int p, char ch) {
  const char text[2] = {ch, '\0'};
  text_at(digit_column(p), ENTRY_ROW, text);
}

// Reads the five digits. Returns true when all five are in, false after ESC.
bool read_code(std::array<int, DIGITS>& digits) {
  int p = 0;
  char cursor = '_';
  int remembered_second = 0;
  while (p < DIGITS) {
    // The cursor blinks with the DOS clock, one state per second.
    pc::DosTime now{};
    pc::dos_gettime(now);
    if (now.second != remembered_second) {
      remembered_second = now.second;
      cursor = cursor == '_' ? ' ' : '_';
      show_at_digit(p, cursor);
    }
    if (!pc::bios_key_ready()) continue;
    const std::uint16_t key = pc::bios_read_key();
    if (key == KEY_WORD_ESC) return false;
    const char ch = static_cast<char>(key & 0xFF);
    if (ch < '0' || ch > '9') continue;
    digits[static_cast<std::size_t>(p)] = ch - '0';
    show_at_digit(p, ch);
    ++p;
  }
  return true;
}

}  // namespace

void network_code_entry() {
  auto* saved_screen = static_cast<std::uint8_t*>(pc::farmalloc(SCREEN_BYTES));
  if (saved_screen == nullptr) {
    status_text(1, 24, NO_MEMORY);
    return;
  }
  mouse_cursor(0);
  pc::video_copy_out(saved_screen, SCREEN_BYTES);
  font_open("VEK.15");
  set_video_mode(MODE_PAGE);
  text_at(1, 29, COPYRIGHT_LINE);
  text_at(1, 30, CONTACT_LINE);
  show_text(network_code_page);

  std::array<int, DIGITS> digits{};
  bool write_failed = false;
  if (read_code(digits)) {
    const std::int16_t old_mcc = app.mcc, old_mnc = app.mnc;
    app.mcc = static_cast<std::int16_t>(100 * digits[0] + 10 * digits[1] + digits[2]);
    app.mnc = static_cast<std::int16_t>(10 * digits[3] + digits[4]);
    if (!write_network_code_file()) {
      // The code in effect is the one VEK.DAT still holds (or the old one
      // when it holds none), so the screen never shows a code that is lost
      // at the next start.
      write_failed = true;
      app.mcc = old_mcc;
      app.mnc = old_mnc;
      read_network_code_file();
    }
  }

  font_close();
  set_video_mode(MODE_EDITOR);
  pc::video_copy_in(saved_screen, SCREEN_BYTES);
  print_network_code();
  if (write_failed) report_write_failure("VEK.DAT");
  mouse_cursor(1);
  pc::farfree(saved_screen);
}
