// Greenwich GIrBIL. Powered by DTR and RTS (both high is data mode). RTS low
// for at least 5 ms resets it; DTR low with RTS high is command mode, where
// bytes at 9600 bit/s write its registers (high nibble the register):
// control register 1 enables transmitter and receiver, register 3 holds the
// speed, register 5's load bit makes it take effect.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr std::array<std::uint32_t, 5> kSpeeds = {9600, 19200, 38400, 57600, 115200};
constexpr std::uint8_t kEnable = 0x03;  // register 1: transmitter and receiver on
constexpr std::uint8_t kLoad = 0x51;    // register 5: load the new speed
constexpr pc::Nanos kStep = 20 * pc::kMillisecond;

std::uint8_t speed_code(std::uint32_t speed) {
  switch (speed) {
    case 19200: return 0x33;
    case 38400: return 0x34;
    case 57600: return 0x35;
    case 115200: return 0x36;
    default: return 0x32;  // 9600
  }
}

std::uint32_t reset(DongleTty& tty) {
  tty.lines(true, false);
  tty.pause(kStep);
  tty.lines(false, true);
  tty.pause(kStep);
  tty.speed(9600);
  tty.send(std::array<std::uint8_t, 1>{kEnable});
  tty.pause(kStep);
  tty.lines(true, true);
  return 9600;
}

std::uint32_t set_speed(DongleTty& tty, std::uint32_t wanted) {
  if (!kDongleGirbil.supports(wanted)) return 9600;
  tty.lines(false, true);
  tty.pause(25 * pc::kMicrosecond);
  tty.send(std::array<std::uint8_t, 2>{speed_code(wanted), kLoad});
  tty.pause(100 * pc::kMillisecond);
  tty.lines(true, true);
  tty.pause(25 * pc::kMicrosecond);
  return wanted;
}

}  // namespace

const DongleKind kDongleGirbil{
    "girbil", "Greenwich GIrBIL", DongleKind::Control::Driven, kSpeeds,
    dongle_power_lines_on, reset, set_speed, nullptr};

}  // namespace line
