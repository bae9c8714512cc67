// Microchip MCP2120. RTS is its RESET input and DTR its MODE input: both low
// is data mode. RTS high resets it (it then needs up to 30 ms, its device
// reset timer) to 9600 bit/s; DTR high with RTS low is command mode, where a
// speed byte and the commit byte 0x11 at 9600 bit/s select the speed.
// Off, it is held in reset (both high).
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr std::array<std::uint32_t, 5> kSpeeds = {9600, 19200, 38400, 57600, 115200};
constexpr std::uint8_t kCommit = 0x11;

std::uint8_t speed_byte(std::uint32_t speed) {
  switch (speed) {
    case 19200: return 0x8B;
    case 38400: return 0x85;
    case 57600: return 0x83;
    case 115200: return 0x81;
    default: return 0x87;  // 9600
  }
}

std::uint32_t reset(DongleTty& tty) {
  tty.lines(true, true);
  tty.pause(50 * pc::kMillisecond);
  tty.lines(false, false);
  tty.pause(50 * pc::kMillisecond);
  return 9600;
}

std::uint32_t set_speed(DongleTty& tty, std::uint32_t wanted) {
  if (!kDongleMcp2120.supports(wanted)) return 9600;
  tty.lines(true, false);
  tty.pause(500 * pc::kMicrosecond);
  tty.send(std::array<std::uint8_t, 2>{speed_byte(wanted), kCommit});
  tty.pause(100 * pc::kMillisecond);
  tty.lines(false, false);
  return wanted;
}

void power_off(DongleTty& tty) { tty.lines(true, true); }

}  // namespace

const DongleKind kDongleMcp2120{
    "mcp2120", "Microchip MCP2120", DongleKind::Control::Driven, kSpeeds,
    nullptr, reset, set_speed, power_off};

}  // namespace line
