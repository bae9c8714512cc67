// ACTiSYS ACT-220L and ACT-220L+. Powered by DTR and RTS together (both high
// is data mode). A DTR low pulse of at least 10 us resets the dongle to 9600
// bit/s; every RTS low pulse (at least 10 us low, then 10 us high) steps it to
// the next speed of a fixed cycle: 9600, 19200, 57600, 115200 and, on the
// 220L+ only, 38400.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr pc::Nanos kPulse = 10 * pc::kMicrosecond;
constexpr std::array<std::uint32_t, 5> kCycle = {9600, 19200, 57600, 115200, 38400};
constexpr std::array<std::uint32_t, 4> kSpeeds220l = {9600, 19200, 57600, 115200};
constexpr std::array<std::uint32_t, 5> kSpeeds220lPlus = {9600, 19200, 38400, 57600, 115200};

std::uint32_t reset(DongleTty& tty) {
  tty.lines(false, true);
  tty.pause(kPulse);
  tty.lines(true, true);
  tty.pause(kPulse);
  return 9600;
}

// Steps through the cycle from 9600; `steps` is the cycle's length for the model.
std::uint32_t step_to(DongleTty& tty, std::uint32_t wanted, std::size_t steps) {
  for (std::size_t i = 0; i < steps; ++i) {
    if (kCycle[i] == wanted) return wanted;
    tty.lines(true, false);
    tty.pause(kPulse);
    tty.lines(true, true);
    tty.pause(kPulse);
  }
  return reset(tty);  // not a speed of this model: back to the start
}

std::uint32_t speed_220l(DongleTty& tty, std::uint32_t wanted) { return step_to(tty, wanted, kSpeeds220l.size()); }
std::uint32_t speed_220l_plus(DongleTty& tty, std::uint32_t wanted) { return step_to(tty, wanted, kCycle.size()); }

}  // namespace

const DongleKind kDongleActisys{
    "actisys", "ACTiSYS ACT-220L", DongleKind::Control::Driven, kSpeeds220l,
    dongle_power_lines_on, reset, speed_220l, nullptr};

const DongleKind kDongleActisysPlus{
    "actisys+", "ACTiSYS ACT-220L+", DongleKind::Control::Driven, kSpeeds220lPlus,
    dongle_power_lines_on, reset, speed_220l_plus, nullptr};

}  // namespace line
