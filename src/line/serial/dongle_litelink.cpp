// Parallax LiteLink (and the Belkin SmartBeam sold as compatible). Powered by
// DTR and RTS (both high is data mode). An RTS low pulse of at least 15 us
// resets it to 115200 bit/s; every DTR low pulse (15 us low, 15 us high)
// steps it down one speed: 115200, 57600, 38400, 19200, 9600.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr pc::Nanos kPulse = 25 * pc::kMicrosecond;  // 15 us, with room
constexpr std::array<std::uint32_t, 5> kSteps = {115200, 57600, 38400, 19200, 9600};

std::uint32_t reset(DongleTty& tty) {
  tty.lines(true, true);
  tty.pause(kPulse);
  tty.lines(true, false);
  tty.pause(kPulse);
  tty.lines(true, true);
  tty.pause(kPulse);
  return 115200;
}

std::uint32_t set_speed(DongleTty& tty, std::uint32_t wanted) {
  if (!kDongleLitelink.supports(wanted)) return 115200;
  for (std::uint32_t speed : kSteps) {
    if (speed == wanted) break;
    tty.lines(false, true);
    tty.pause(kPulse);
    tty.lines(true, true);
    tty.pause(kPulse);
  }
  return wanted;
}

}  // namespace

const DongleKind kDongleLitelink{
    "litelink", "Parallax LiteLink", DongleKind::Control::Driven, kSteps,
    dongle_power_lines_on, reset, set_speed, nullptr};

}  // namespace line
