// Extended Systems JetEye PC ESI-9680. The modem lines are both its power and
// its speed: DTR low with RTS high 9600 bit/s, DTR high with RTS low 19200,
// both high 115200; both low is off. No delays are needed between changes.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr std::array<std::uint32_t, 3> kSpeeds = {9600, 19200, 115200};

void power_on(DongleTty& tty) {
  tty.lines(false, true);
  tty.pause(kDongleSupplySettle);
}

std::uint32_t reset(DongleTty& tty) {
  tty.lines(false, false);
  tty.lines(false, true);
  return 9600;
}

std::uint32_t set_speed(DongleTty& tty, std::uint32_t wanted) {
  switch (wanted) {
    case 19200: tty.lines(true, false); return 19200;
    case 115200: tty.lines(true, true); return 115200;
    default: tty.lines(false, true); return 9600;
  }
}

}  // namespace

const DongleKind kDongleEsi{
    "esi", "Extended Systems JetEye PC ESI-9680", DongleKind::Control::Driven, kSpeeds,
    power_on, reset, set_speed, nullptr};

}  // namespace line
