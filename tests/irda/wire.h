// Test support for the link engine: a device on the PC's serial port that
// records what the program transmits, and SIR coding of the phone's frames.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/uart.h"
#include "pc/serial_device.h"

namespace wire {

struct Frame {
  std::vector<std::uint8_t> bytes;  // address byte first, FCS removed
  std::uint32_t bits_per_second = 0;
  int bofs = 0;
  bool fcs_good = false;
  pc::Nanos start = 0;  // its first BOF left the UART
};

// Records every byte the UART transmits, with its speed.
class Recorder : public pc::SerialDevice {
 public:
  void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override {
    bytes.push_back(byte);
    byte_speeds.push_back(bits_per_second);
    times.push_back(pc::Machine::current().clock.now());
  }
  void modem_control(bool, bool) override {}
  // The speeds the line behind the port can carry.
  std::uint8_t speeds() const override { return line_speeds; }
  std::uint8_t line_speeds = pc::kAllSpeeds;
  // The frames sent so far, de-framed; clears the record.
  std::vector<Frame> take_frames();
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> byte_speeds;
  std::vector<pc::Nanos> times;  // when each byte left the UART
};

// A frame body (address byte onward, without FCS) as the phone sends it:
// `bofs` BOFs, the escaped body and FCS, the EOF.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& body, int bofs = 1);

// Sets up a fresh program state with the port open at 9600 bit/s on COM2
// and `recorder` attached to it; the screen in mode 0x13.
void open_port(pc::Machine& machine, Recorder& recorder);

}  // namespace wire
