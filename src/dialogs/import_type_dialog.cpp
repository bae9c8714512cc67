// The FILE button's dialog: which kind of file to import. The choice runs the
// file browser and then makes a chosen bank the current one, keeps the
// picture a text bitmap preview loaded, or hands a BMP file to the import.
#include <array>
#include <cstring>

#include "base/app_state.h"
#include "dialogs/dialog_kit.h"
#include "dialogs/dialogs.h"
#include "dialogs/file_browser.h"
#include "editor/editor_screen.h"
#include "editor/screen.h"
#include "files/bmp_import.h"
#include "pc/services.h"

namespace {

constexpr std::int16_t IMPORT_NONE = 0;
constexpr std::int16_t IMPORT_BANK = 1;
constexpr std::int16_t IMPORT_NGG = 2;
constexpr std::int16_t IMPORT_BMP = 3;
constexpr std::int16_t IMPORT_NOL = 4;

struct Choice {
  std::int16_t type;
  Box box;
};

constexpr std::array<Choice, 4> CHOICES = {{
    {IMPORT_BANK, {91, 84, 131, 98}},
    {IMPORT_NGG, {139, 84, 187, 98}},
    {IMPORT_BMP, {195, 84, 243, 98}},
    {IMPORT_NOL, {139, 100, 187, 114}},
}};
constexpr Box CANCEL_BOX{139, 116, 195, 130};

void draw_dialog() {
  dim_screen();
  draw_panel(80, 64, 255, 135);
  print_at(12, 10, "Import file type ?");
  print_at(12, 12, " *.14  *.NGG  *.BMP");
  print_at(19, 14, "*.NOL");
  print_at(19, 16, "CANCEL");
  for (const Choice& choice : CHOICES) draw_outline(choice.box, OUTLINE_AT_REST);
  draw_outline(CANCEL_BOX, OUTLINE_AT_REST);
}

// Waits for a kind; leaves import_type 0 after CANCEL or ESC.
void choose_type() {
  ClickRule rule;
  while (app.import_type == IMPORT_NONE) {
    const DialogInput input = poll_dialog_input(rule);
    if (input.click) {
      for (const Choice& choice : CHOICES) {
        if (choice.box.contains(input.x, input.y)) {
          flash_button(choice.box);
          app.import_type = choice.type;
        }
      }
      if (CANCEL_BOX.contains(input.x, input.y)) {
        flash_button(CANCEL_BOX);
        app.import_type = IMPORT_NONE;
        return;
      }
    }
    if (input.key == KEY_WORD_ESC) {
      app.import_type = IMPORT_NONE;
      return;
    }
  }
}

}  // namespace

void import_type_dialog() {
  app.import_type = IMPORT_NONE;
  mouse_cursor(0);
  draw_dialog();
  mouse_cursor(1);
  choose_type();

  // Room for a DOS name of 12 characters and its terminator.
  std::array<char, 16> name{};
  switch (app.import_type) {
    case IMPORT_BANK:
      if (file_browser(name.data()) == 1) {
        static_assert(sizeof name <= sizeof app.bank_path);
        std::memcpy(app.bank_path, name.data(), sizeof name);
      }
      redraw_editor();
      break;
    case IMPORT_NGG:
    case IMPORT_NOL:
      file_browser(name.data());
      redraw_editor();
      break;
    case IMPORT_BMP:
      // The import ends with the editor drawn, whatever happens.
      if (file_browser(name.data()) == 1) {
        import_bmp(name.data());
      } else {
        redraw_editor();
      }
      break;
    default:
      redraw_editor();
      break;
  }
}
