#pragma once
// A SIR infrared transceiver of the Tekram IR-210B (IrMate) kind on a PC
// serial port, powered and switched by DTR and RTS:
//
//   DTR RTS
//    0   0   power off: nothing goes out, nothing comes in, the speed is lost
//    0   1   reset: back to 9600 bit/s
//    1   0   control mode: each byte received at 9600 bit/s selects a speed
//            (0x00 115200, 0x01 57600, 0x02 38400, 0x03 19200, 0x04 9600;
//            bit 0x10 selects the pulse width and is ignored)
//    1   1   data mode: bytes go over the IR medium at the selected speed
//
// Power-up (leaving "off") starts at 9600 bit/s. A byte is taken in a mode
// only when that mode lasted for the whole byte, so a control byte counts
// only when it has fully left the UART before control mode ends; a byte cut
// by a change of mode is lost. In data mode the UART must run at the
// transceiver's speed: a byte sent at another speed makes no valid pulses and
// goes nowhere; light at another speed than the transceiver's reaches the UART
// as a framing error, never as a good byte. The transceiver never hears its
// own transmission.
#include <cstdint>

#include "line/ir_medium.h"
#include "pc/machine.h"
#include "pc/serial_device.h"

namespace line {

// The speed a control byte selects, or 0 when it selects none.
std::uint32_t sir_control_speed(std::uint8_t control);

class SirTransceiver : public pc::SerialDevice, public IrEndpoint {
 public:
  enum class Mode { Off, Reset, Control, Data };

  SirTransceiver(pc::Machine& machine, IrMedium& medium);
  ~SirTransceiver() override;
  SirTransceiver(const SirTransceiver&) = delete;
  SirTransceiver& operator=(const SirTransceiver&) = delete;

  // pc::SerialDevice
  void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override;
  void modem_control(bool dtr, bool rts) override;

  // IrEndpoint
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override;

  // The speeds its control bytes select: 9600 to 115200 bit/s.
  std::uint8_t speeds() const override;

  Mode mode() const { return mode_; }
  std::uint32_t speed() const { return speed_; }
  // Bytes that went nowhere: sent at the wrong speed, outside data mode, or
  // cut by a change of mode; and light that found the transceiver not
  // listening.
  std::uint64_t lost_outgoing() const { return lost_outgoing_; }
  std::uint64_t lost_incoming() const { return lost_incoming_; }
  // Control bytes that did not select a speed (wrong UART speed, unknown code).
  std::uint64_t rejected_control() const { return rejected_control_; }

 private:
  bool whole_byte_in_mode(std::uint32_t bits_per_second) const;

  pc::Machine& machine_;
  IrMedium& medium_;
  Mode mode_ = Mode::Off;
  pc::Nanos mode_since_ = 0;
  std::uint32_t speed_ = 9600;
  std::uint64_t lost_outgoing_ = 0, lost_incoming_ = 0, rejected_control_ = 0;
};

}  // namespace line
