#pragma once
// What the modal dialogs and the file browser share: the dimmed editor
// screen, the framed panel, button outlines with their flash, text at a cell,
// and the click rule of their polling loops.
#include <cstdint>

inline constexpr std::uint16_t KEY_WORD_ESC = 0x011B;
inline constexpr std::uint16_t KEY_WORD_ENTER = 0x1C0D;
inline constexpr std::uint16_t KEY_WORD_UP = 0x4800;
inline constexpr std::uint16_t KEY_WORD_DOWN = 0x5000;
inline constexpr std::uint16_t KEY_WORD_PGUP = 0x4900;
inline constexpr std::uint16_t KEY_WORD_PGDN = 0x5100;

inline constexpr std::int16_t OUTLINE_AT_REST = 8;
inline constexpr std::int16_t OUTLINE_PRESSED = 15;
inline constexpr unsigned FLASH_MS = 100;
// The 64000 bytes of the mode 0x13 screen.
inline constexpr unsigned long SCREEN_BYTES = 64000;

// A rectangle with both corners included: a button's outline, and for the
// dialogs also its hit area.
struct Box {
  std::int16_t x1, y1, x2, y2;
  constexpr bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Darkens the editor screen in a checkerboard: every pixel whose x + y is
// even becomes colour 0.
void dim_screen();
// Clears x1..x2, y1..y2 to colour 0 and frames it with three nested
// outlines, white, light grey and dark grey from the outside in; the white
// one lies a pixel beyond the cleared area on the right and at the bottom.
void draw_panel(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
void draw_outline(const Box& box, std::int16_t colour);
// The feedback of a button that acts: with the pointer hidden its outline
// turns white for 100 ms and then back to dark grey.
void flash_button(const Box& box);
// Positions the console at the 1-based cell and prints the text.
void print_at(int column, int row, const char* text);

// The click rule: a left-button press and its release count as a click when
// they lie less than 5 mouse units apart in x and in y.
struct ClickRule {
  bool pressed = false;
  std::int16_t press_x = 0;
  std::int16_t press_y = 0;
};

// What one pass of a polling loop saw.
struct DialogInput {
  bool click = false;
  std::int16_t x = 0;  // screen x of the click (mouse x / 2)
  std::int16_t y = 0;  // mouse y of the click
  std::uint16_t key = 0;  // the waiting BIOS key word, 0 when none
};

// One pass: reads the mouse and applies the click rule, then takes a key word
// if one is waiting. Never waits.
DialogInput poll_dialog_input(ClickRule& rule);
