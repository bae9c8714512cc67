// The main loop: one pass polls the keyboard, hands at most one received
// byte to the link engine, watches the UART's line status, ends a silent link
// or classifies received content, routes the mouse, and performs at most one
// pending action.
#include "shell/main_loop.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/app_state.h"
#include "base/recorder.h"
#include "base/status.h"
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "files/bank.h"
#include "help/help_screen.h"
#include "irda/initiator.h"
#include "irda/link.h"
#include "irda/responder.h"
#include "pc/services.h"
#include "port/uart_driver.h"

LoopState loop;

namespace {

constexpr std::uint8_t LSR_FIFO_ERROR = 0xE1;
constexpr std::uint8_t LSR_DATA_READY = 0x61;
constexpr std::uint16_t LSR_OFFSET = 5;
constexpr unsigned TIMEOUT_PAUSE_MS = 500;
constexpr int CLICK_TOLERANCE = 5;  // mouse units, exclusive
constexpr std::int16_t GRID_MOUSE_X_END = 576;
constexpr std::int16_t GRID_MOUSE_Y_END = 56;
constexpr int GROUP_GRAPHIC_PICTURE_OFFSET = 11;

constexpr char BLANK_STATUS[] = "                                      ";
constexpr auto& FAIL_TEXT = LINK_FAIL_TEXT;
constexpr char GROUP_GRAPHIC_TEXT[] = "Group graphic received!               ";
constexpr char NAME_CARD_TEXT[] = "Name card received! Press F3 can show ";
constexpr char CALENDAR_TEXT[] = "Calander received! Press F3 can show  ";
constexpr char PRINT_DATA_TEXT[] = "Print data received! Press F3 can show";
constexpr char PRINT_FAILED_TEXT[] = "Print data received! Can not print!   ";
constexpr char BLANK_PROGRESS[] = "                          ";  // 26 cells
constexpr char BLANK_LINE_STATUS[] = "  ";
static_assert(sizeof BLANK_STATUS == 39 && sizeof FAIL_TEXT == 39 && sizeof GROUP_GRAPHIC_TEXT == 39 &&
              sizeof NAME_CARD_TEXT == 39 && sizeof CALENDAR_TEXT == 39 && sizeof PRINT_DATA_TEXT == 39 &&
              sizeof PRINT_FAILED_TEXT == 39 &&
              sizeof BLANK_PROGRESS == 27);

// The four leading bytes (a user data header) that name what was received.
constexpr std::array<std::uint8_t, 4> GROUP_GRAPHIC_HEADER = {0x06, 0x05, 0x04, 0x15};
constexpr std::array<std::uint8_t, 4> NAME_CARD_HEADER = {0x04, 0x04, 0x02, 0xE2};
constexpr std::array<std::uint8_t, 4> CALENDAR_HEADER = {0x04, 0x04, 0x02, 0xE4};

// What a hotkey does. A picture key acts as a click on its button, at a
// position inside the button's hit area, so the button flashes as well.
enum class HotkeyEffect { Click, SendAsGroupGraphic, SendAsOperatorLogo, Send, Load, Save, Help, Recorder, Show };

struct Hotkey {
  std::uint16_t code;
  HotkeyEffect effect;
  std::int16_t x = 0, y = 0;  // Click: the button's position in mouse units
};

constexpr std::array<Hotkey, 20> HOTKEYS = {{
    {0x1749, HotkeyEffect::Click, 600, 37},  // I: invert
    {0x1769, HotkeyEffect::Click, 600, 37},
    {0x2E43, HotkeyEffect::Click, 600, 21},  // C: clear
    {0x2E63, HotkeyEffect::Click, 600, 21},
    {0x4800, HotkeyEffect::Click, 566, 77},  // Up
    {0x4B00, HotkeyEffect::Click, 566, 61},  // Left
    {0x4D00, HotkeyEffect::Click, 600, 61},  // Right
    {0x5000, HotkeyEffect::Click, 600, 77},  // Down
    {0x2247, HotkeyEffect::SendAsGroupGraphic},  // G
    {0x2267, HotkeyEffect::SendAsGroupGraphic},
    {0x184F, HotkeyEffect::SendAsOperatorLogo},  // O
    {0x186F, HotkeyEffect::SendAsOperatorLogo},
    {0x4300, HotkeyEffect::Send},  // F9: as send_as stands
    {0x264C, HotkeyEffect::Load},  // L
    {0x266C, HotkeyEffect::Load},
    {0x1F53, HotkeyEffect::Save},  // S
    {0x1F73, HotkeyEffect::Save},
    {0x3B00, HotkeyEffect::Help},      // F1
    {0x3C00, HotkeyEffect::Recorder},  // F2
    {0x3D00, HotkeyEffect::Show},      // F3
    // ESC is no hotkey: the pass ends the loop when it sees it as the last key.
}};

std::int32_t clock_now() { return pc::bios_ticks(); }

bool seconds_passed(std::int32_t since, std::int32_t now) {
  return static_cast<double>(now - since) / TICKS_PER_SECOND > LINK_TIMEOUT_SECONDS;
}

void run_hotkey(const Hotkey& k) {
  switch (k.effect) {
    case HotkeyEffect::Click: button_click(k.x, k.y); break;
    case HotkeyEffect::SendAsGroupGraphic:
      app.send_as = SEND_AS_GROUP_GRAPHIC;
      app.pending_action = ACTION_SEND;
      break;
    case HotkeyEffect::SendAsOperatorLogo:
      app.send_as = SEND_AS_OPERATOR_LOGO;
      app.pending_action = ACTION_SEND;
      break;
    case HotkeyEffect::Send: app.pending_action = ACTION_SEND; break;
    case HotkeyEffect::Load: app.pending_action = ACTION_LOAD; break;
    case HotkeyEffect::Save: app.pending_action = ACTION_SAVE; break;
    case HotkeyEffect::Help: app.pending_action = ACTION_HELP; break;
    case HotkeyEffect::Recorder: recorder_switch(); break;
    case HotkeyEffect::Show: app.pending_action = ACTION_SHOW; break;
  }
}

bool starts_with(const std::array<std::uint8_t, 4>& header) {
  return std::memcmp(app.content_buffer.data(), header.data(), header.size()) == 0;
}

// A group graphic's picture lies in row form from offset 11; it replaces the
// picture.
void take_group_graphic() {
  for (int r = 0; r < PICTURE_HEIGHT; ++r) {
    for (int c = 0; c < PICTURE_WIDTH / 8; ++c) {
      app.picture[static_cast<std::size_t>(c * PICTURE_HEIGHT + r)] =
          app.content_buffer[static_cast<std::size_t>(GROUP_GRAPHIC_PICTURE_OFFSET + 9 * r + c)];
    }
  }
  mouse_cursor(0);
  draw_grid();
  draw_picture_at(1, 60);
  mouse_cursor(1);
}

// Print data goes to the printer as text up to its first zero byte; the
// buffer may hold none, so the text never runs past its end. False when the
// printer stream did not take it.
bool print_content() {
  std::array<char, CONTENT_BUFFER_SIZE + 1> text{};
  const void* zero = std::memchr(app.content_buffer.data(), 0, app.content_buffer.size());
  const std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) -
                                                                        app.content_buffer.data())
                                             : app.content_buffer.size();
  std::memcpy(text.data(), app.content_buffer.data(), length);
  return pc::printer_write(text.data()) == 0;
}

void start_sending() {
  uart_close();
  uart_open(DIVISOR_9600);
  app.timer_armed = 1;
  app.timer_start = clock_now();
  status_text(1, 24, BLANK_STATUS);
  app.initiator_active = 1;
  start_send();
}

void show_content() {
  if (app.content_kind != CONTENT_NAME_CARD && app.content_kind != CONTENT_CALENDAR &&
      app.content_kind != CONTENT_PRINT_DATA) {
    return;
  }
  // The viewer hides the pointer, switches to its text mode and waits for a
  // key itself.
  show_received_content();
  redraw_editor();
}

}  // namespace

void main_loop_init() {
  loop.last_key = 0;
  loop.shown_line_status = LSR_IDLE;
  loop.idle_since = clock_now();
  loop.press_pending = 0;
  loop.press_x = 0;
  loop.press_y = 0;
}

void main_loop() {
  while (main_loop_pass()) {
  }
}

bool main_loop_pass() {
  poll_keyboard();
  pump_receive();
  watch_line_status();
  if (app.timer_armed == 1) {
    check_link_timeout();
  } else {
    classify_content();
  }
  route_mouse();
  run_pending_action();
  return loop.last_key != KEY_ESC;
}

void poll_keyboard() {
  if (!pc::bios_key_ready()) return;
  loop.last_key = pc::bios_read_key();
  for (const Hotkey& k : HOTKEYS) {
    if (k.code == loop.last_key) {
      run_hotkey(k);
      return;
    }
  }
}

void pump_receive() {
  if (app.rx_count == 0) {
    if (app.initiator_active == 1) {
      initiator_idle();
    } else {
      responder_idle();
    }
    return;
  }
  const std::uint8_t b = rx_pop();
  if (app.recording == 1) log_received_byte(b);
  status_text(38, 25, BLANK_LINE_STATUS);
  if (app.initiator_active == 0) {
    responder_byte(b);
  } else {
    initiator_byte(b);
  }
}

void watch_line_status() {
  // Without a UART there is nothing to read; the line counts as idle.
  const std::uint8_t status =
      app.port_base != 0 ? pc::inportb(static_cast<std::uint16_t>(app.port_base + LSR_OFFSET)) : LSR_IDLE;
  if (status == LSR_IDLE) {
    loop.idle_since = clock_now();
    if (loop.shown_line_status != LSR_IDLE) {
      status_text(38, 25, BLANK_LINE_STATUS);
      loop.shown_line_status = LSR_IDLE;
    }
    return;
  }
  char text[4];
  std::snprintf(text, sizeof text, "%2X", static_cast<unsigned>(status));
  status_text(38, 25, text);
  loop.shown_line_status = status;
  if (status == LSR_FIFO_ERROR) {
    uart_clear(app.port_base);
  } else if (status == LSR_DATA_READY && seconds_passed(loop.idle_since, clock_now())) {
    uart_clear(app.port_base);
  }
}

void check_link_timeout() {
  if (app.timer_armed != 1) return;
  const std::int32_t now = clock_now();
  app.timeout_checked_at = now;
  if (!seconds_passed(app.timer_start, now)) return;
  pc::delay(TIMEOUT_PAUSE_MS);
  link_reset();
  app.initiator_active = 0;
  if (app.content_complete == 0) {
    status_text(1, 24, FAIL_TEXT);
  } else {
    status_text(1, 23, BLANK_PROGRESS);
  }
}

void classify_content() {
  if (app.timer_armed == 1 || app.content_complete != 1) return;
  app.content_complete = 0;
  if (starts_with(GROUP_GRAPHIC_HEADER)) {
    app.content_kind = CONTENT_GROUP_GRAPHIC;
    status_text(1, 24, GROUP_GRAPHIC_TEXT);
    take_group_graphic();
  } else if (starts_with(NAME_CARD_HEADER)) {
    app.content_kind = CONTENT_NAME_CARD;
    status_text(1, 24, NAME_CARD_TEXT);
  } else if (starts_with(CALENDAR_HEADER)) {
    app.content_kind = CONTENT_CALENDAR;
    status_text(1, 24, CALENDAR_TEXT);
  } else {
    app.content_kind = CONTENT_PRINT_DATA;
    status_text(1, 24, PRINT_DATA_TEXT);
    if (app.printer_on == 1 && !print_content()) status_text(1, 24, PRINT_FAILED_TEXT);
  }
}

void route_mouse() {
  std::uint16_t buttons = 0;
  std::int16_t x = 0, y = 0;
  mouse_read(buttons, x, y);
  if (x < GRID_MOUSE_X_END && y < GRID_MOUSE_Y_END) {
    grid_mouse(x, y, static_cast<std::int16_t>(buttons));
    return;
  }
  const bool left = (buttons & 1) != 0;
  if (left && loop.press_pending == 0) {
    loop.press_pending = 1;
    loop.press_x = x;
    loop.press_y = y;
  } else if (!left && loop.press_pending == 1) {
    loop.press_pending = 0;
    if (std::abs(loop.press_x - x) < CLICK_TOLERANCE && std::abs(loop.press_y - y) < CLICK_TOLERANCE) {
      button_click(x, y);
    }
  }
}

void run_pending_action() {
  const std::uint16_t action = app.pending_action;
  if (action < ACTION_SEND || action > ACTION_SAVE) return;
  app.pending_action = ACTION_NONE;
  switch (action) {
    case ACTION_SEND: start_sending(); break;
    case ACTION_HELP:
      mouse_cursor(0);
      show_help();
      redraw_editor();
      break;
    case ACTION_SHOW: show_content(); break;
    case ACTION_EXIT: loop.last_key = KEY_ESC; break;
    case ACTION_LOAD: load_slot(); break;
    case ACTION_SAVE: save_slot(); break;
    default: break;
  }
}
