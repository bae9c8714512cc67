// The SEND button's dialogs: "Send as ?" (group graphic or operator logo) and,
// for an operator logo, the dialog that shows the network code and leads to
// its entry. They decide only; the main loop starts the sending when
// pending_action says so.
#include <cstdint>

#include "base/app_state.h"
#include "base/status.h"
#include "dialogs/dialog_kit.h"
#include "dialogs/dialogs.h"
#include "dialogs/network_code_entry.h"
#include "editor/screen.h"
#include "pc/services.h"

namespace {

constexpr char NO_MEMORY[] = "Memory not enough ! ";

// These outlines are in screen pixels, while the labels inside them are placed by 8-pixel text
// cells. "Group Graphic" at cell (16, 12) covers x 120 to 223 and y 88 to 95, which this box
// encloses, so a label and its box have to move together.
constexpr Box GROUP_GRAPHIC_BOX{115, 84, 227, 98};
constexpr Box OPERATOR_LOGO_BOX{115, 100, 227, 114};
constexpr Box SEND_AS_CANCEL_BOX{139, 124, 195, 138};

constexpr Box LOGO_SEND_BOX{91, 124, 131, 138};
constexpr Box LOGO_CANCEL_BOX{139, 124, 195, 138};
constexpr Box LOGO_SETUP_BOX{203, 124, 251, 138};

void draw_send_as() {
  dim_screen();
  draw_panel(96, 64, 247, 143);
  print_at(18, 10, "Send as ?");
  print_at(16, 12, "Group Graphic");
  draw_outline(GROUP_GRAPHIC_BOX, OUTLINE_AT_REST);
  print_at(16, 14, "Operator logo");
  draw_outline(OPERATOR_LOGO_BOX, OUTLINE_AT_REST);
  print_at(19, 17, "CANCEL");
  draw_outline(SEND_AS_CANCEL_BOX, OUTLINE_AT_REST);
}

void draw_operator_logo() {
  draw_panel(80, 64, 263, 143);
  print_at(12, 10, "Send as Operator logo");
  print_at(16, 12, "Network Code =");
  print_network_code();
  print_at(13, 17, "SEND");
  draw_outline(LOGO_SEND_BOX, OUTLINE_AT_REST);
  print_at(19, 17, "CANCEL");
  draw_outline(LOGO_CANCEL_BOX, OUTLINE_AT_REST);
  print_at(27, 17, "SETUP");
  draw_outline(LOGO_SETUP_BOX, OUTLINE_AT_REST);
}

// Runs the "Send as ?" choice until the user decides.
void choose_send_as() {
  ClickRule rule;
  for (;;) {
    const DialogInput input = poll_dialog_input(rule);
    if (input.click) {
      if (GROUP_GRAPHIC_BOX.contains(input.x, input.y)) {
        flash_button(GROUP_GRAPHIC_BOX);
        app.send_as = SEND_AS_GROUP_GRAPHIC;
        app.pending_action = ACTION_SEND;
        return;
      }
      if (OPERATOR_LOGO_BOX.contains(input.x, input.y)) {
        // send_as is set before the second dialog opens and keeps this value even when that dialog
        // is cancelled. Each exit of operator_logo_dialog sets pending_action, so nothing is left
        // to set here.
        app.send_as = SEND_AS_OPERATOR_LOGO;
        operator_logo_dialog();
        return;
      }
      if (SEND_AS_CANCEL_BOX.contains(input.x, input.y)) {
        flash_button(SEND_AS_CANCEL_BOX);
        app.pending_action = ACTION_NONE;
        return;
      }
    }
    if (input.key == KEY_WORD_ESC) {
      app.pending_action = ACTION_NONE;
      return;
    }
  }
}

}  // namespace

// The zero padding keeps codes up to 999 and 99 at eight characters, so a new code covers the old
// one completely: 262 and 1 print as "262 - 01".
void print_network_code() {
  pc::gotoxy(18, 14);
  pc::console_printf("%03d - %02d", app.mcc, app.mnc);
}

void send_as_dialog() {
  // One buffer, filled before anything is drawn, restores the screen from under both dialogs. If
  // it cannot be allocated, no dialog opens and send_as and pending_action stay as they were.
  auto* saved_screen = static_cast<std::uint8_t*>(pc::farmalloc(SCREEN_BYTES));
  if (saved_screen == nullptr) {
    status_text(1, 24, NO_MEMORY);
    return;
  }
  // The pointer is hidden before the copy; otherwise its image would be saved with the screen and
  // come back as a stray mark.
  mouse_cursor(0);
  pc::video_copy_out(saved_screen, SCREEN_BYTES);
  draw_send_as();
  mouse_cursor(1);

  choose_send_as();

  mouse_cursor(0);
  pc::video_copy_in(saved_screen, SCREEN_BYTES);
  mouse_cursor(1);
  pc::farfree(saved_screen);
}

// Draws straight over the "Send as ?" panel: x 80 to 263 covers that panel's 96 to 247, and both
// span y 64 to 143. It saves no screen of its own and leaves the restoring to send_as_dialog.
void operator_logo_dialog() {
  mouse_cursor(0);
  draw_operator_logo();
  mouse_cursor(1);

  ClickRule rule;
  for (;;) {
    const DialogInput input = poll_dialog_input(rule);
    if (input.click) {
      if (LOGO_SEND_BOX.contains(input.x, input.y)) {
        flash_button(LOGO_SEND_BOX);
        app.pending_action = ACTION_SEND;
        return;
      }
      if (LOGO_CANCEL_BOX.contains(input.x, input.y)) {
        flash_button(LOGO_CANCEL_BOX);
        app.pending_action = ACTION_NONE;
        return;
      }
      // The entry reprints the code line on its way out; the dialog stays.
      if (LOGO_SETUP_BOX.contains(input.x, input.y)) network_code_entry();
    }
    if (input.key == KEY_WORD_ESC) {
      app.pending_action = ACTION_NONE;
      return;
    }
  }
}
