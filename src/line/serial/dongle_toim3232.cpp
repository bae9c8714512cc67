// Vishay/Temic TOIM3232 (e.g. IRWave IR320ST-2). DTR feeds its supply; RTS,
// inverted, is its BR/~D input: RTS high is data mode, RTS low command mode,
// where one byte at the current speed selects the speed and pulse width. Its
// RESET input is not wired on common dongles, so a reset is power off (both
// lines low for 50 ms, the supply capacitor discharges) and on again (10 ms
// to settle), after which it runs at 9600 bit/s.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr std::array<std::uint32_t, 5> kSpeeds = {9600, 19200, 38400, 57600, 115200};
constexpr std::uint8_t kShortPulses = 0x10;

std::uint8_t speed_byte(std::uint32_t speed) {
  switch (speed) {
    case 19200: return kShortPulses | 0x03;
    case 38400: return kShortPulses | 0x02;
    case 57600: return kShortPulses | 0x01;
    case 115200: return 0x00;
    default: return kShortPulses | 0x06;  // 9600
  }
}

std::uint32_t reset(DongleTty& tty) {
  tty.lines(false, false);
  tty.pause(50 * pc::kMillisecond);
  tty.lines(true, true);
  tty.pause(10 * pc::kMillisecond);
  return 9600;
}

std::uint32_t set_speed(DongleTty& tty, std::uint32_t wanted) {
  if (!kDongleToim3232.supports(wanted)) return 9600;
  tty.lines(true, false);
  tty.pause(14 * pc::kMicrosecond);
  tty.send(std::array<std::uint8_t, 1>{speed_byte(wanted)});
  tty.pause(150 * pc::kMillisecond);
  tty.lines(true, true);
  tty.pause(50 * pc::kMicrosecond);
  return wanted;
}

}  // namespace

const DongleKind kDongleToim3232{
    "toim3232", "Vishay TOIM3232", DongleKind::Control::Driven, kSpeeds,
    dongle_power_lines_on, reset, set_speed, nullptr};

}  // namespace line
