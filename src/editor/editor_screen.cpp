// The editor screen: the enlarged grid, the button column, the actual-size
// preview, the bank thumbnails and the key hints; the mouse editing of the
// grid and the buttons' click handling.
#include "editor/editor_screen.h"

#include <array>

#include "base/app_state.h"
#include "dialogs/dialogs.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "files/bank.h"
#include "pc/services.h"

namespace {

constexpr std::uint8_t VIDEO_MODE_EDITOR = 0x13;
constexpr std::int16_t FRAME_AT_REST = 8;
constexpr std::int16_t FRAME_PRESSED = 15;
constexpr std::int16_t PRINT_FRAME_AT_REST = 1;
constexpr std::int16_t PRINT_FRAME_PRESSED = 9;
constexpr std::int16_t CURSOR_COLOUR = 15;
constexpr unsigned FEEDBACK_MS = 100;

constexpr std::int16_t PREVIEW_X = 1;
constexpr std::int16_t PREVIEW_Y = 60;
// Must agree with the picture's 72 by 14, because grid cells are passed to the picture functions
// as pixel coordinates.
constexpr int GRID_COLUMNS = 72;
constexpr int GRID_ROWS = 14;

constexpr char HINT_LINE[] = "F1 Help           F3 Show  ESC Exit";
constexpr char PRINT_ON_LABEL[] = "Print  ON";
constexpr char PRINT_OFF_LABEL[] = "Print OFF";
// Both labels are printed at the same cell without wiping it first, so with unequal lengths the
// end of the longer one would stay behind.
static_assert(sizeof PRINT_ON_LABEL == sizeof PRINT_OFF_LABEL);

struct Frame {
  std::int16_t x1, y1, x2, y2;
};

// A labelled button of the right-hand column, in drawing order.
struct Button {
  const char* label;
  int column, row;
  Frame frame;
};

constexpr Frame CLEAR_FRAME{299, 21, 315, 33};
constexpr Frame INVERT_FRAME{299, 37, 315, 49};
constexpr Frame LEFT_FRAME{283, 61, 299, 73};
constexpr Frame RIGHT_FRAME{299, 61, 315, 73};
constexpr Frame UP_FRAME{283, 77, 299, 89};
constexpr Frame DOWN_FRAME{299, 77, 315, 89};
constexpr Frame SEND_FRAME{275, 93, 315, 105};
constexpr Frame LOAD_FRAME{275, 109, 315, 121};
constexpr Frame SAVE_FRAME{275, 125, 315, 137};
constexpr Frame FILE_FRAME{275, 157, 315, 169};
constexpr Frame PRINT_FRAME{188, 61, 267, 73};

constexpr char LEFT_ARROW[] = "\x11";
constexpr char RIGHT_ARROW[] = "\x10";
constexpr char UP_ARROW[] = "\x1E";
constexpr char DOWN_ARROW[] = "\x1F";

// Labels are placed by text cells counted from 1, frames by pixels, and the two must be kept in
// step: column 39, row 4 is x 304 to 311, y 24 to 31, inside CLEAR_FRAME. The Print button is not
// in this table because its label changes; redraw_editor draws it separately.
constexpr std::array<Button, 10> BUTTONS = {{
    {"C", 39, 4, CLEAR_FRAME},
    {"I", 39, 6, INVERT_FRAME},
    {RIGHT_ARROW, 39, 9, RIGHT_FRAME},
    {LEFT_ARROW, 37, 9, LEFT_FRAME},
    {UP_ARROW, 37, 11, UP_FRAME},
    {DOWN_ARROW, 39, 11, DOWN_FRAME},
    {"SEND", 36, 13, SEND_FRAME},
    {"LOAD", 36, 15, LOAD_FRAME},
    {"SAVE", 36, 17, SAVE_FRAME},
    {"FILE", 36, 21, FILE_FRAME},
}};

enum class Hit { Clear, Invert, RotateLeft, RotateRight, Print, RotateUp, RotateDown, Send, Load, Save, File, Help, Show, Exit };

// Where a click acts, in screen x (mouse x / 2) and mouse y, both ends
// included. The areas do not overlap.
struct HitArea {
  Hit hit;
  int x1, x2, y1, y2;
  Frame frame;
};

// The arrow frames share the edge at x 299, so the left-hand areas stop at 298 and that column
// counts for the right-hand button. The last three areas lie on the hint line, text row 25, and
// must follow its wording; their frames are empty because act does not use them.
constexpr std::array<HitArea, 14> HIT_AREAS = {{
    {Hit::Clear, 299, 315, 21, 33, CLEAR_FRAME},
    {Hit::Invert, 299, 315, 37, 49, INVERT_FRAME},
    {Hit::RotateLeft, 283, 298, 61, 73, LEFT_FRAME},
    {Hit::RotateRight, 299, 315, 61, 73, RIGHT_FRAME},
    {Hit::Print, 189, 267, 61, 73, PRINT_FRAME},
    {Hit::RotateUp, 283, 298, 77, 89, UP_FRAME},
    {Hit::RotateDown, 299, 315, 77, 89, DOWN_FRAME},
    {Hit::Send, 275, 315, 93, 104, SEND_FRAME},
    {Hit::Load, 275, 315, 109, 120, LOAD_FRAME},
    {Hit::Save, 275, 315, 125, 136, SAVE_FRAME},
    {Hit::File, 275, 315, 157, 168, FILE_FRAME},
    {Hit::Help, 0, 56, 192, 199, {}},
    {Hit::Show, 144, 200, 192, 199, {}},
    {Hit::Exit, 216, 272, 192, 199, {}},
}};

void frame_box(const Frame& f, std::int16_t colour) { draw_box(f.x1, f.y1, f.x2, f.y2, colour); }

void print_at(int column, int row, const char* text) {
  pc::gotoxy(column, row);
  pc::console_write(text);
}

const char* print_label() { return app.printer_on != 0 ? PRINT_ON_LABEL : PRINT_OFF_LABEL; }

// Each direction needs one line more than it has cells: 15 horizontal lines at y 0 to 56 and 73
// vertical ones at x 0 to 288, four pixels apart.
void draw_grid_lines() {
  const std::int16_t colour = grid_line_colour();
  for (int i = 0; i <= GRID_ROWS; ++i) {
    const auto y = static_cast<std::int16_t>(4 * i);
    draw_line(0, y, 4 * GRID_COLUMNS + 1, y, colour);
  }
  for (int i = 0; i <= GRID_COLUMNS; ++i) {
    const auto x = static_cast<std::int16_t>(4 * i);
    draw_line(x, 0, x, 4 * GRID_ROWS + 1, colour);
  }
}

// The strokes lie between the cell's horizontal grid lines: column 2, row 1 is painted at y 5, 6
// and 7 from x 9 on, between the lines at y 4 and 8.
void paint_cell(int column, int row, std::int16_t colour) {
  for (int k = 1; k <= 3; ++k) {
    draw_line(static_cast<std::int16_t>(4 * column + 1), static_cast<std::int16_t>(4 * row + k),
              static_cast<std::int16_t>(4 * column + 4), static_cast<std::int16_t>(4 * row + k), colour);
  }
}

// The 5x5 ring of grid lines around the cell whose top-left corner is (x, y).
void cursor_ring(std::int16_t x, std::int16_t y, std::int16_t colour) {
  draw_box(x, y, static_cast<std::int16_t>(x + 4), static_cast<std::int16_t>(y + 4), colour);
}

// The position is shown counted from 1 but stored as the cell's pixel corner: column 12, row 7
// shows as 13 and 8 and is kept as (48, 28). The fixed width of three lets a 9 wipe out an earlier
// 10.
void move_grid_cursor(int column, int row) {
  mouse_cursor(0);
  pc::gotoxy(38, 1);
  pc::console_printf("%3d", column + 1);
  pc::gotoxy(38, 2);
  pc::console_printf("%3d", row + 1);
  // The old ring goes back to the grid colour before the new one is drawn. Adjacent cells share an
  // edge, so the other order would erase one side of the new ring.
  cursor_ring(app.grid_cursor_x, app.grid_cursor_y, grid_line_colour());
  app.grid_cursor_x = static_cast<std::int16_t>(column * 4);
  app.grid_cursor_y = static_cast<std::int16_t>(row * 4);
  cursor_ring(app.grid_cursor_x, app.grid_cursor_y, CURSOR_COLOUR);
  mouse_cursor(1);
}

// Shows a changed cell in the grid and in the preview.
void show_pixel(int column, int row, std::int16_t colour) {
  mouse_cursor(0);
  paint_cell(column, row, colour);
  draw_picture_at(PREVIEW_X, PREVIEW_Y);
  mouse_cursor(1);
}

// A transform can change cells anywhere, so the whole grid and the preview are redrawn after it.
// The delay keeps the pressed frame visible and holds up the caller meanwhile.
void transform_with_feedback(const Frame& frame, void (*transform)()) {
  mouse_cursor(0);
  frame_box(frame, FRAME_PRESSED);
  transform();
  draw_grid();
  draw_picture_at(PREVIEW_X, PREVIEW_Y);
  pc::delay(FEEDBACK_MS);
  frame_box(frame, FRAME_AT_REST);
  mouse_cursor(1);
}

// Only leaves the request in pending_action; no loading or saving takes place before this returns.
void action_with_feedback(const Frame& frame, std::uint16_t action) {
  mouse_cursor(0);
  frame_box(frame, FRAME_PRESSED);
  app.pending_action = action;
  pc::delay(FEEDBACK_MS);
  frame_box(frame, FRAME_AT_REST);
  mouse_cursor(1);
}

void toggle_printer(const Frame& frame) {
  mouse_cursor(0);
  frame_box(frame, PRINT_FRAME_PRESSED);
  // A value other than 1 becomes 1, so the flag is 0 or 1 afterwards. The label is chosen from the
  // new value and must therefore be printed after this line.
  app.printer_on = app.printer_on == 1 ? 0 : 1;
  print_at(25, 9, print_label());
  pc::delay(FEEDBACK_MS);
  frame_box(frame, PRINT_FRAME_AT_REST);
  mouse_cursor(1);
}

void act(const HitArea& area) {
  switch (area.hit) {
    case Hit::Clear: transform_with_feedback(area.frame, picture_clear); break;
    case Hit::Invert: transform_with_feedback(area.frame, picture_invert); break;
    case Hit::RotateLeft: transform_with_feedback(area.frame, picture_rotate_left); break;
    case Hit::RotateRight: transform_with_feedback(area.frame, picture_rotate_right); break;
    case Hit::RotateUp: transform_with_feedback(area.frame, picture_rotate_up); break;
    case Hit::RotateDown: transform_with_feedback(area.frame, picture_rotate_down); break;
    case Hit::Print: toggle_printer(area.frame); break;
    case Hit::Send: send_as_dialog(); break;
    case Hit::File: import_type_dialog(); break;
    case Hit::Load: action_with_feedback(area.frame, ACTION_LOAD); break;
    case Hit::Save: action_with_feedback(area.frame, ACTION_SAVE); break;
    case Hit::Help: app.pending_action = ACTION_HELP; break;
    case Hit::Show: app.pending_action = ACTION_SHOW; break;
    case Hit::Exit: app.pending_action = ACTION_EXIT; break;
  }
}

}  // namespace

void redraw_editor() {
  app.glyph_planar = 0;
  mouse_cursor(0);
  // Setting the mode clears the screen, so it has to come before the drawing, and all parts are
  // drawn again after it.
  set_video_mode(VIDEO_MODE_EDITOR);
  draw_grid_lines();

  for (const Button& button : BUTTONS) {
    print_at(button.column, button.row, button.label);
    frame_box(button.frame, FRAME_AT_REST);
  }
  print_at(25, 9, print_label());
  frame_box(PRINT_FRAME, PRINT_FRAME_AT_REST);
  pc::gotoxy(19, 9);
  pc::console_printf("COM%1d", app.com_index + 1);

  draw_grid();
  // The border runs one pixel outside the preview, from (0, 59) to (73, 74), so drawing the
  // picture does not touch it.
  draw_box(PREVIEW_X - 1, PREVIEW_Y - 1, PREVIEW_X + PICTURE_WIDTH, PREVIEW_Y + PICTURE_HEIGHT, grid_line_colour());
  draw_picture_at(PREVIEW_X, PREVIEW_Y);
  draw_bank_thumbnails();

  // The stored position returns to the top-left cell without drawing a ring; the first move to
  // another cell repaints that cell's edges as plain grid lines.
  app.grid_cursor_x = 0;
  app.grid_cursor_y = 0;
  print_at(1, 25, HINT_LINE);
  mouse_cursor(1);
}

void grid_mouse(std::int16_t mouse_x, std::int16_t mouse_y, std::int16_t buttons) {
  // Mouse x counts two units per screen pixel and mouse y one, so a four-pixel cell is 8 units
  // wide and 4 high: (100, 30) is column 12, row 7. Division rounds towards zero, so -3 would also
  // give column 0; hence the sign test on the raw values below.
  const int column = mouse_x / 8;
  const int row = mouse_y / 4;
  // Only a position over the grid is handled; anything else would paint
  // beyond the grid and reach outside the picture.
  if (mouse_x < 0 || mouse_y < 0 || column >= GRID_COLUMNS || row >= GRID_ROWS) return;

  if (column * 4 != app.grid_cursor_x || row * 4 != app.grid_cursor_y) move_grid_cursor(column, row);

  // Testing the pixel first avoids repainting while a button is held over a finished cell. With
  // both buttons down, a clear pixel is set here and cleared again by the next test.
  if ((buttons & 1) != 0 && !picture_pixel(column, row)) {
    picture_set_pixel(column, row);
    show_pixel(column, row, app.color_on);
  }
  if ((buttons & 2) != 0 && picture_pixel(column, row)) {
    picture_clear_pixel(column, row);
    show_pixel(column, row, app.color_off);
  }
}

void button_click(std::int16_t mouse_x, std::int16_t mouse_y) {
  const int x = mouse_x / 2;
  const int y = mouse_y;
  // The search goes on after a match, so a click acts once only as long as the areas stay free of
  // overlaps. Mouse (600, 30) becomes x 300, y 30 and hits Clear alone.
  for (const HitArea& area : HIT_AREAS) {
    if (x >= area.x1 && x <= area.x2 && y >= area.y1 && y <= area.y2) act(area);
  }
}
