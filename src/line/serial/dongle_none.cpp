// No dongle control: a built-in SIR port, or an adapter that follows the
// port's speed by itself. Only the port's speed changes; the modem lines are
// left as the host set them when it opened the port.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {
constexpr std::array<std::uint32_t, 5> kSpeeds = {9600, 19200, 38400, 57600, 115200};
}  // namespace

const DongleKind kDongleNone{
    "none", "no speed control (built-in SIR port)", DongleKind::Control::SpeedOnly, kSpeeds,
    nullptr, nullptr, nullptr, nullptr};

}  // namespace line
