#pragma once
// The main loop and its command dispatch.
#include <cstdint>

#include "base/constants.h"

// The loop's own variables.
struct LoopState {
  std::uint16_t last_key;
  std::uint16_t shown_line_status;
  std::int32_t idle_since;
  std::uint16_t press_pending;
  std::int16_t press_x;
  std::int16_t press_y;
};
extern LoopState loop;

// Resets the loop's variables to their start values (shown_line_status 0x60,
// last_key 0, idle_since the clock now).
void main_loop_init();
// Runs passes until one ends with last_key ESC.
void main_loop();
// One pass; returns false when the loop is to end.
bool main_loop_pass();

void poll_keyboard();
void pump_receive();
void watch_line_status();
void check_link_timeout();
void classify_content();
void route_mouse();
void run_pending_action();
