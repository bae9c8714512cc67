// BIOS services: video (int 10h), keyboard (int 16h), the tick counter and
// serial port initialisation (int 14h).
#include "pc/machine.h"
#include "pc/uart.h"
#include "pc/service_entry.h"

namespace pc {

namespace {

void ring_bell(Machine& m) {
  ++m.bell_count;
  if (m.host) m.host->bell();
}

}  // namespace

// ---- video -------------------------------------------------------------------

void bios_set_mode(std::uint8_t mode) {
  Machine& m = enter_active();
  m.vga.set_mode(mode);
  // The mouse driver follows the mode: x is always 0..639 driver units, y
  // covers the screen's rows (0..199 in text mode and mode 0x13).
  m.mouse.max_x = 639;
  m.mouse.max_y = m.vga.mode() == 0x12 ? 479 : 199;
  m.mouse.set(m.mouse.x, m.mouse.y, m.mouse.buttons);
  // Like the mouse drivers of the time, which watch the BIOS mode switch,
  // the driver puts its pointer back to hidden at the level a reset leaves,
  // whatever pairs of hides and shows the screen before left open; the new
  // screen's closing show makes it visible.
  m.mouse.visibility = -1;
}

void bios_set_cursor(std::uint8_t row, std::uint8_t column) {
  Machine& m = enter_active();
  m.vga.set_cursor(row, column);
}

void bios_get_cursor(std::uint8_t& row, std::uint8_t& column) {
  Machine& m = enter_active();
  row = static_cast<std::uint8_t>(m.vga.cursor_row());
  column = static_cast<std::uint8_t>(m.vga.cursor_column());
}

void bios_write_char_attr(std::uint8_t ch, std::uint8_t attribute, std::uint16_t count) {
  Machine& m = enter_active();
  m.vga.write_char_attr(ch, attribute, count);
}

void bios_teletype(std::uint8_t ch, std::uint8_t colour) {
  Machine& m = enter_active();
  if (m.vga.teletype(ch, colour)) ring_bell(m);
}

void bios_write_pixel(std::uint16_t x, std::uint16_t y, std::uint8_t colour) {
  Machine& m = enter_active();
  m.vga.write_pixel(x, y, colour);
}

std::uint8_t bios_read_pixel(std::uint16_t x, std::uint16_t y) {
  Machine& m = enter_active();
  return m.vga.read_pixel(x, y);
}

// ---- keyboard ----------------------------------------------------------------

bool bios_key_ready() {
  Machine& m = enter_poll();
  if (!m.keyboard.empty()) return true;
  m.idle_poll();
  return false;
}

std::uint16_t bios_read_key() {
  Machine& m = enter_active();
  m.wait_for([&m] { return !m.keyboard.empty(); });
  return m.keyboard.pop();
}

// ---- timer -------------------------------------------------------------------

std::int32_t bios_ticks() {
  Machine& m = enter_poll();
  const auto t = static_cast<std::int32_t>(m.clock.ticks());
  m.idle_poll();
  return t;
}

// ---- serial ------------------------------------------------------------------

void bios_serial_init(std::uint8_t params, std::uint16_t port) {
  Machine& m = enter_active();
  if (port >= 4) return;
  const std::uint16_t base = static_cast<std::uint16_t>(m.bios_data[2u * port] | m.bios_data[2u * port + 1] << 8);
  if (base == 0) return;
  static constexpr std::uint32_t kSpeeds[8] = {110, 150, 300, 600, 1200, 2400, 4800, 9600};
  const std::uint32_t divisor = 115200 / kSpeeds[params >> 5];
  outportb(static_cast<std::uint16_t>(base + 3), 0x80);  // DLAB
  outportb(base, static_cast<std::uint8_t>(divisor & 0xFF));
  outportb(static_cast<std::uint16_t>(base + 1), static_cast<std::uint8_t>(divisor >> 8));
  outportb(static_cast<std::uint16_t>(base + 3), static_cast<std::uint8_t>(params & 0x1F));
}

std::uint8_t serial_port_speeds(std::uint16_t port) {
  Machine& m = enter_active();
  const Uart* uart = m.uart(port);
  const SerialDevice* device = uart ? uart->device() : nullptr;
  return device ? device->speeds() : kAllSpeeds;
}

// ---- mouse driver, int 33h ------------------------------------------------------

void int33(std::uint16_t& ax, std::uint16_t& bx, std::uint16_t& cx, std::uint16_t& dx) {
  Machine& m = enter_poll();
  MouseDriver& mouse = m.mouse;
  if (!mouse.installed) {
    // No driver: the vector is an IRET and the registers come back as they
    // went in, so function 0 reports AX = 0.
    m.activity();
    return;
  }
  switch (ax) {
    case 0:  // reset and status
      m.activity();
      ax = 0xFFFF;
      bx = mouse.button_count;
      mouse.visibility = -1;
      mouse.set((mouse.max_x + 1) / 2, (mouse.max_y + 1) / 2, mouse.buttons);
      break;
    case 1:  // show the pointer
      m.activity();
      ++mouse.show_calls;
      if (mouse.visibility < 0) ++mouse.visibility;
      break;
    case 2:  // hide the pointer
      m.activity();
      ++mouse.hide_calls;
      --mouse.visibility;
      break;
    case 3:  // buttons and position
      bx = mouse.buttons;
      cx = static_cast<std::uint16_t>(mouse.x);
      dx = static_cast<std::uint16_t>(mouse.y);
      m.idle_poll();
      break;
    default:
      m.activity();
      break;
  }
}

}  // namespace pc
