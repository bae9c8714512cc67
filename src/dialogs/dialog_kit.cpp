// The drawing and input mechanics the modal dialogs and the file browser
// share.
#include "dialogs/dialog_kit.h"

#include <cstdlib>

#include "editor/screen.h"
#include "pc/services.h"

namespace {

constexpr std::int16_t OUTER_OUTLINE = 15;
constexpr std::int16_t MIDDLE_OUTLINE = 7;
constexpr std::int16_t INNER_OUTLINE = 8;
// A release this far or further from its press (in mouse units) is no click.
constexpr int CLICK_SLACK = 5;

}  // namespace

void dim_screen() {
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    // Odd rows start at x = 1, so row 3 clears x = 1, 3, 5 and so on.
    for (int x = y % 2; x < SCREEN_WIDTH; x += 2) {
      put_screen_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
    }
  }
}

void draw_panel(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) put_screen_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  }
  // The outlines follow the fill because the inner two lie on cleared pixels: for x1 = 10 and x2 =
  // 20 they span 10..21, 11..20 and 12..19.
  draw_box(x1, y1, static_cast<std::int16_t>(x2 + 1), static_cast<std::int16_t>(y2 + 1), OUTER_OUTLINE);
  draw_box(static_cast<std::int16_t>(x1 + 1), static_cast<std::int16_t>(y1 + 1), x2, y2, MIDDLE_OUTLINE);
  draw_box(static_cast<std::int16_t>(x1 + 2), static_cast<std::int16_t>(y1 + 2), static_cast<std::int16_t>(x2 - 1),
           static_cast<std::int16_t>(y2 - 1), INNER_OUTLINE);
}

void draw_outline(const Box& box, std::int16_t colour) { draw_box(box.x1, box.y1, box.x2, box.y2, colour); }

void flash_button(const Box& box) {
  // A mouse driver restores the pixels it saved under the pointer, which could spoil an outline
  // drawn beneath it.
  mouse_cursor(0);
  draw_outline(box, OUTLINE_PRESSED);
  pc::delay(FLASH_MS);
  draw_outline(box, OUTLINE_AT_REST);
  mouse_cursor(1);
}

void print_at(int column, int row, const char* text) {
  pc::gotoxy(column, row);
  pc::console_write(text);
}

// The caller keeps one rule across passes, since a press and its release are seen in different
// passes.
DialogInput poll_dialog_input(ClickRule& rule) {
  DialogInput input;
  std::uint16_t buttons = 0;
  std::int16_t mouse_x = 0, mouse_y = 0;
  mouse_read(buttons, mouse_x, mouse_y);
  const bool left_down = (buttons & 1) != 0;
  // While the button stays down neither branch runs, so the first press position is kept.
  if (left_down && !rule.pressed) {
    rule.pressed = true;
    rule.press_x = mouse_x;
    rule.press_y = mouse_y;
  } else if (!left_down && rule.pressed) {
    rule.pressed = false;
    // A press at x = 100 released at 104 is a click, at 105 it is not; either way the press is
    // over.
    if (std::abs(mouse_x - rule.press_x) < CLICK_SLACK && std::abs(mouse_y - rule.press_y) < CLICK_SLACK) {
      input.click = true;
      // The click is placed where the button was released, so mouse x 301 gives screen x 150.
      input.x = static_cast<std::int16_t>(mouse_x / 2);
      input.y = mouse_y;
    }
  }
  if (pc::bios_key_ready()) input.key = pc::bios_read_key();
  return input;
}
