// MosChip MA600. Powered by DTR and RTS (both high is data mode). DTR low for
// 10 ms resets it to 9600 bit/s, and it needs 10 ms after coming back. RTS low
// (DTR high) for 1 ms is control mode: one control byte at 9600 bit/s selects
// the speed, and the dongle echoes it (a missing echo is told); the new speed
// takes effect 10 ms after data mode returns.
#include <array>

#include "line/serial/dongle_kinds.h"

namespace line {

namespace {

constexpr std::array<std::uint32_t, 5> kSpeeds = {9600, 19200, 38400, 57600, 115200};

std::uint8_t control_byte(std::uint32_t speed) {
  switch (speed) {
    case 19200: return 0x01;
    case 38400: return 0x02;
    case 57600: return 0x03;
    case 115200: return 0x04;
    default: return 0x00;  // 9600
  }
}

std::uint32_t reset(DongleTty& tty) {
  tty.lines(false, true);
  tty.pause(10 * pc::kMillisecond);
  tty.lines(true, true);
  tty.pause(10 * pc::kMillisecond);
  return 9600;
}

std::uint32_t set_speed(DongleTty& tty, std::uint32_t wanted) {
  if (!kDongleMa600.supports(wanted)) return 9600;
  tty.lines(true, false);
  tty.pause(1 * pc::kMillisecond);
  const std::uint8_t control = control_byte(wanted);
  tty.send(std::array<std::uint8_t, 1>{control});
  tty.pause(15 * pc::kMillisecond);
  // The dongle echoes the control byte it took; nothing else may follow it
  // to the program.
  std::uint8_t echo = 0;
  const bool confirmed = tty.take_input(&echo, 1) == 1 && echo == control;
  tty.drop_input();
  if (!confirmed) tty.tell("ma600 dongle did not echo its speed byte: is it an MA600?");
  tty.lines(true, true);
  tty.pause(10 * pc::kMillisecond);
  return wanted;
}

}  // namespace

const DongleKind kDongleMa600{
    "ma600", "MosChip MA600", DongleKind::Control::Driven, kSpeeds,
    dongle_power_lines_on, reset, set_speed, nullptr};

}  // namespace line
