// ACTiSYS ACT-IR200L. Powered by DTR and RTS (both high is data mode). RTS low
// for at least 25 ms resets the chip; DTR low with RTS high is command mode,
// where bytes at 9600 bit/s write its registers: the high nibble names the
// register, the low nibble is the value. After the reset the transmitter,
// receiver, LED outputs and receive sensitivity are set up; a speed is the
// baud-rate divisor in registers 8 (low nibble) and 9 (high nibble), loaded by
// register 1's load bit.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr std::array<std::uint32_t, 5> kSpeeds = {9600, 19200, 38400, 57600, 115200};

// Register 15 (status, read to wake the chip), shadow registers on, clock
// output off and low-power oscillator, shadow off, ignore falling edges,
// receive threshold, 1.6 us pulse mode, both LED outputs, transmitter and
// receiver on.
constexpr std::array<std::uint8_t, 9> kSetup = {0xF0, 0xD1, 0x56, 0xD0, 0x74, 0x63, 0x51, 0x47, 0x03};
constexpr std::uint8_t kLoadDivisor = 0x15;  // register 1: load the divisor, wide pulses

std::uint8_t divisor(std::uint32_t speed) {
  switch (speed) {
    case 19200: return 0x0B;
    case 38400: return 0x05;
    case 57600: return 0x03;
    case 115200: return 0x01;
    default: return 0x17;  // 9600
  }
}

std::uint32_t reset(DongleTty& tty) {
  tty.lines(true, false);
  tty.pause(50 * pc::kMillisecond);
  tty.speed(9600);
  tty.lines(false, true);
  tty.pause(25 * pc::kMicrosecond);
  tty.send(kSetup);
  tty.pause(15 * pc::kMillisecond);
  tty.lines(true, true);
  return 9600;
}

std::uint32_t set_speed(DongleTty& tty, std::uint32_t wanted) {
  if (!kDongleAct200l.supports(wanted)) return 9600;
  const std::uint8_t d = divisor(wanted);
  const std::array<std::uint8_t, 3> control = {static_cast<std::uint8_t>(0x80 | (d & 0x0F)),
                                               static_cast<std::uint8_t>(0x90 | (d >> 4)), kLoadDivisor};
  tty.lines(false, true);
  tty.send(control);
  tty.pause(5 * pc::kMillisecond);
  tty.lines(true, true);
  return wanted;
}

}  // namespace

const DongleKind kDongleAct200l{
    "act200l", "ACTiSYS ACT-IR200L", DongleKind::Control::Driven, kSpeeds,
    dongle_power_lines_on, reset, set_speed, nullptr};

}  // namespace line
