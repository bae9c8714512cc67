// Tekram IR-210B (IrMate): the dongle the program itself drives. DTR low with
// RTS high resets it to 9600 bit/s, DTR high with RTS low takes one control
// byte at 9600 bit/s, both high is data mode; the bridge passes the program's
// lines and bytes straight to the port.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {
constexpr std::array<std::uint32_t, 5> kSpeeds = {9600, 19200, 38400, 57600, 115200};
}  // namespace

const DongleKind kDongleTekram{
    "tekram", "Tekram IR-210B (the program's own switching)", DongleKind::Control::PassThrough, kSpeeds,
    nullptr, nullptr, nullptr, nullptr};

}  // namespace line
