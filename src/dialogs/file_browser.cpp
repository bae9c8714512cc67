// The file browser: a scrolling list of the files of one kind on the right,
// a preview of the highlighted file on the left, cursor keys and six buttons
// to move, Enter to choose and ESC to leave.
#include "dialogs/file_browser.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/app_state.h"
#include "base/status.h"
#include "dialogs/dialog_kit.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "files/bank.h"
#include "files/bmp_import.h"
#include "files/file_read.h"
#include "files/text_bitmap.h"
#include "pc/services.h"

char file_pattern[FILE_PATTERN_SIZE] = "*.*";

namespace {

constexpr int LAST_ROW = WINDOW_ROWS - 1;
constexpr int NAME_COLUMNS = 15;  // a list row, wide enough to wipe any longer name
constexpr int MAX_NAME = 12;      // a DOS name: 8 characters, the point, 3 characters

// The kinds of file the import dialog offers.
struct Kind {
  const char* pattern;
  const char* note;  // the second line of the note on making such files, or none
};
constexpr std::array<Kind, 5> KINDS = {{
    {"*.*", nullptr},
    {"*.14", nullptr},
    {"*.NGG", " *.NGG files with"},
    {"*.BMP", nullptr},
    {"*.NOL", " *.NOL files with"},
}};

// How text bitmaps of both kinds are made, on three rows of at most 19
// characters. No web site offers such files for download, so the note names
// a tool that writes them and where they go.
constexpr char MAKE_NOTE_HEAD[] = "You can make";
constexpr std::array<const char*, 3> MAKE_NOTE = {"gammu copybitmap", "and put them in the", "data directory."};
constexpr bool fits_note_row(const char* text) { return std::char_traits<char>::length(text) <= 19; }
static_assert(fits_note_row(MAKE_NOTE_HEAD) && fits_note_row(MAKE_NOTE[0]) && fits_note_row(MAKE_NOTE[1]) &&
              fits_note_row(MAKE_NOTE[2]) && fits_note_row(KINDS[2].note) && fits_note_row(KINDS[4].note));

// The far heap could not take another entry; told on the two free rows at
// the bottom of the preview area, 20 columns each.
constexpr char CUT_SHORT_1[] = "Not enough memory,  ";
constexpr char CUT_SHORT_2[] = "list cut short.     ";
static_assert(sizeof CUT_SHORT_1 - 1 == 20 && sizeof CUT_SHORT_2 - 1 == 20);

// The six buttons above the list: outline, the screen x a click takes
// (their left edges are outside, a shared edge belongs to the left button),
// and the key they stand for.
struct BrowserButton {
  Box outline;
  std::int16_t x1, x2;
  std::uint16_t key;
};
constexpr std::int16_t BUTTON_TOP = 5;
constexpr std::int16_t BUTTON_BOTTOM = 17;
constexpr std::array<BrowserButton, 6> BUTTONS = {{
    {{243, BUTTON_TOP, 267, BUTTON_BOTTOM}, 244, 267, KEY_WORD_ENTER},
    {{267, BUTTON_TOP, 283, BUTTON_BOTTOM}, 268, 283, KEY_WORD_UP},
    {{283, BUTTON_TOP, 299, BUTTON_BOTTOM}, 284, 299, KEY_WORD_DOWN},
    {{195, BUTTON_TOP, 211, BUTTON_BOTTOM}, 196, 211, KEY_WORD_PGUP},
    {{211, BUTTON_TOP, 227, BUTTON_BOTTOM}, 212, 227, KEY_WORD_PGDN},
    {{299, BUTTON_TOP, 315, BUTTON_BOTTOM}, 300, 315, KEY_WORD_ESC},
}};
constexpr char BUTTON_LABELS[] = "\x18 \x19   OK \x1E \x1F X";
static_assert(sizeof BUTTON_LABELS - 1 == 14);

constexpr Box WINDOW_OUTER{163, 20, 315, 195};
constexpr Box WINDOW_INNER{164, 21, 314, 194};
constexpr std::int16_t BAR_X1 = 168;
constexpr std::int16_t BAR_X2 = 311;
constexpr std::uint8_t BAR_XOR = 0x0F;

const Kind& kind_of(std::int16_t type) {
  return type >= 0 && static_cast<std::size_t>(type) < KINDS.size() ? KINDS[static_cast<std::size_t>(type)]
                                                                    : KINDS[0];
}

void clear_screen() {
  for (int y = 0; y < SCREEN_HEIGHT; ++y) {
    for (int x = 0; x < SCREEN_WIDTH; ++x) put_screen_pixel(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 0);
  }
}

void draw_browser_frame() {
  print_at(26, 2, BUTTON_LABELS);
  for (const BrowserButton& button : BUTTONS) draw_outline(button.outline, OUTLINE_AT_REST);
  draw_outline(WINDOW_OUTER, 15);
  draw_outline(WINDOW_INNER, 8);
  pc::gotoxy(1, 25);
  pc::console_printf(" %c, %c, Enter, ESC", 0x18, 0x19);
}

void show_making_note(const Kind& kind) {
  if (kind.note == nullptr) return;
  status_text(2, 16, MAKE_NOTE_HEAD);
  status_text(2, 17, kind.note);
  for (std::size_t i = 0; i < MAKE_NOTE.size(); ++i) {
    status_text(1, static_cast<std::int16_t>(19 + i), MAKE_NOTE[i]);
  }
}

void preview(const char* name) {
  switch (app.import_type) {
    case 1: bank_preview(name); break;
    case 2: load_ngg(name); break;
    case 3: preview_bmp_info(name); break;
    case 4: load_nol(name); break;
    default: break;
  }
}

// Moves the highlight one entry; `redraw` redraws the window when it scrolls.
void step_up(bool redraw) {
  DirList& list = app.dir_list;
  if (list.row > 0) {
    --list.row;
    list.current = list.current->prev;
  } else if (list.top->prev != nullptr) {
    list.current = list.current->prev;
    list.top = list.top->prev;
    if (redraw) browser_draw_list();
  }
}

void step_down(bool redraw) {
  DirList& list = app.dir_list;
  if (list.current->next == nullptr) return;
  if (list.row < LAST_ROW) {
    ++list.row;
  } else {
    list.top = list.top->next;
    if (redraw) browser_draw_list();
  }
  list.current = list.current->next;
}

void page(void (*step)(bool)) {
  for (int i = 0; i < WINDOW_ROWS; ++i) step(false);
  browser_draw_list();
}

// Carries out a key word; Enter also hands out the chosen name.
void act_on(std::uint16_t key, char* name_out) {
  switch (key) {
    case KEY_WORD_ENTER:
      std::memcpy(name_out, app.dir_list.current->name, MAX_NAME);
      name_out[MAX_NAME] = '\0';
      break;
    case KEY_WORD_UP:
      browser_mark();
      step_up(true);
      browser_mark();
      break;
    case KEY_WORD_DOWN:
      browser_mark();
      step_down(true);
      browser_mark();
      break;
    case KEY_WORD_PGUP:
      browser_mark();
      page(step_up);
      browser_mark();
      break;
    case KEY_WORD_PGDN:
      browser_mark();
      page(step_down);
      browser_mark();
      break;
    default:
      break;
  }
}

// The key word a click on one of the buttons stands for, after its flash; 0
// for a click elsewhere.
std::uint16_t button_key(const DialogInput& input) {
  if (input.y < BUTTON_TOP || input.y > BUTTON_BOTTOM) return 0;
  for (const BrowserButton& button : BUTTONS) {
    if (input.x >= button.x1 && input.x <= button.x2) {
      flash_button(button.outline);
      return button.key;
    }
  }
  return 0;
}

}  // namespace

int file_browser(char* name_out) {
  PictureRows saved_picture{};
  picture_to_rows(saved_picture);
  mouse_cursor(0);
  clear_screen();
  draw_browser_frame();
  const Kind& kind = kind_of(app.import_type);
  std::snprintf(file_pattern, sizeof file_pattern, "%s", kind.pattern);
  show_making_note(kind);
  mouse_cursor(1);

  const bool complete = dir_list_build();
  browser_draw_list();
  if (!complete) {
    status_text(1, 23, CUT_SHORT_1);
    status_text(1, 24, CUT_SHORT_2);
  }
  if (app.dir_list.head == nullptr) {
    pc::bios_read_key();
    return 0;
  }

  browser_mark();
  ClickRule rule;
  std::uint16_t key = 0;
  while (key != KEY_WORD_ESC && key != KEY_WORD_ENTER) {
    const DialogInput input = poll_dialog_input(rule);
    key = input.key;
    if (input.click) {
      const std::uint16_t clicked = button_key(input);
      if (clicked != 0) key = clicked;
    }
    act_on(key, name_out);
  }
  dir_list_free();

  if (key == KEY_WORD_ENTER) return 1;
  picture_from_rows(saved_picture);
  return 0;
}

bool dir_list_build() {
  DirList& list = app.dir_list;
  list.head = list.tail = list.top = list.current = list.work = nullptr;
  list.row = 0;
  bool complete = true;
  pc::FindData found;
  for (int more = pc::dos_findfirst(file_pattern, &found, 0); more == 0; more = pc::dos_findnext(&found)) {
    auto* entry = static_cast<DirEntry*>(pc::farmalloc(sizeof(DirEntry)));
    if (entry == nullptr) {
      complete = false;
      break;
    }
    std::memset(entry->name, 0, sizeof entry->name);
    std::memcpy(entry->name, found.name, MAX_NAME);
    entry->next = nullptr;
    entry->prev = nullptr;
    dir_list_append(entry);
  }
  list.top = list.current = list.head;
  list.row = 0;
  return complete;
}

void dir_list_append(DirEntry* entry) {
  DirList& list = app.dir_list;
  if (list.head == nullptr) {
    list.head = list.tail = entry;
    return;
  }
  list.tail->next = entry;
  entry->prev = list.tail;
  list.tail = entry;
}

void dir_list_free() {
  DirList& list = app.dir_list;
  while (list.head != nullptr) {
    DirEntry* entry = list.head;
    list.head = entry->next;
    pc::farfree(entry);
  }
  list.tail = list.top = list.current = list.work = nullptr;
  list.row = 0;
}

void browser_draw_list() {
  const DirList& list = app.dir_list;
  if (list.top == nullptr) {
    status_text(22, 4, "File not found!");
    status_text(1, 25, " Press any key ....");
    return;
  }
  mouse_cursor(0);
  const DirEntry* entry = list.top;
  for (int i = 0; i < WINDOW_ROWS && entry != nullptr; ++i, entry = entry->next) {
    pc::gotoxy(25, 4 + i);
    pc::console_printf("%-*s", NAME_COLUMNS, entry->name);
  }
  mouse_cursor(1);
}

void browser_mark() {
  const DirList& list = app.dir_list;
  mouse_cursor(0);
  const int top = 8 * (list.row + 3);
  for (int y = top; y < top + 8; ++y) {
    for (int x = BAR_X1; x <= BAR_X2; ++x) {
      const auto sx = static_cast<std::int16_t>(x), sy = static_cast<std::int16_t>(y);
      put_screen_pixel(sx, sy, static_cast<std::uint8_t>(get_screen_pixel(sx, sy) ^ BAR_XOR));
    }
  }
  pc::gotoxy(2, 2);
  pc::console_printf("%s        ", list.current->name);
  preview(list.current->name);
  mouse_cursor(1);
}

void bank_preview(const char* name) {
  const int handle = pc::dos_open(name, pc::kOpenReadWrite);
  if (handle < 0) {
    pc::gotoxy(1, 25);
    pc::console_printf(" %s File not found!\a", name);
    return;
  }
  PictureRows saved{};
  picture_to_rows(saved);
  for (int j = 0; j < BANK_SLOTS / 2; ++j) {
    for (int k = 0; k < 2; ++k) {
      const int slot = 2 * j + k;
      pc::gotoxy(10 * k + 1, 2 * j + 4);
      pc::console_putc(static_cast<char>('A' + slot));
      // What a short file lacks shows as clear pixels.
      PictureRows rows{};
      read_up_to(handle, rows.data(), SLOT_SIZE);
      picture_from_rows(rows);
      draw_picture_at(static_cast<std::int16_t>(80 * k + 8), static_cast<std::int16_t>(16 * j + 20));
    }
  }
  picture_from_rows(saved);
  pc::dos_close(handle);
}
