// The old Belkin SmartBeam: powered by DTR and RTS, 9600 bit/s only, nothing
// to switch.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr std::array<std::uint32_t, 1> kSpeeds = {9600};

std::uint32_t reset(DongleTty&) { return 9600; }
std::uint32_t set_speed(DongleTty&, std::uint32_t) { return 9600; }

}  // namespace

const DongleKind kDongleOldBelkin{
    "old_belkin", "Belkin SmartBeam (old, 9600 bit/s only)", DongleKind::Control::Driven, kSpeeds,
    dongle_power_lines_on, reset, set_speed, nullptr};

}  // namespace line
