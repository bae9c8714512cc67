// The mouse driver calls (interrupt 0x33) every screen of the program makes.
#include "base/mouse.h"

#include "pc/services.h"

namespace {

// Mouse driver function numbers.
constexpr std::uint16_t MOUSE_RESET = 0;
constexpr std::uint16_t MOUSE_SHOW = 1;
constexpr std::uint16_t MOUSE_HIDE = 2;
constexpr std::uint16_t MOUSE_READ = 3;

void driver_call(std::uint16_t function) {
  std::uint16_t ax = function, bx = 0, cx = 0, dx = 0;
  pc::int33(ax, bx, cx, dx);
}

}  // namespace

std::uint16_t mouse_reset() {
  std::uint16_t ax = MOUSE_RESET, bx = 0, cx = 0, dx = 0;
  pc::int33(ax, bx, cx, dx);
  if (ax == 0) return 0;
  // A driver that claims to be installed with a button count of 0 counts as
  // none.
  return bx;
}

void mouse_cursor(std::int16_t on) {
  driver_call(on == 1 ? MOUSE_SHOW : MOUSE_HIDE);
}

void mouse_read(std::uint16_t& buttons, std::int16_t& x, std::int16_t& y) {
  std::uint16_t ax = MOUSE_READ, bx = 0, cx = 0, dx = 0;
  pc::int33(ax, bx, cx, dx);
  buttons = bx;
  x = static_cast<std::int16_t>(cx);
  y = static_cast<std::int16_t>(dx);
}
