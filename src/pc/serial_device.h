#pragma once
// The boundary between the PC's UART and whatever hangs on its serial port.
#include <cstdint>

namespace pc {

// What a device can do to the UART it is attached to.
class SerialPortSide {
 public:
  virtual ~SerialPortSide() = default;
  // A byte has fully arrived on RxD now, sent at `bits_per_second`. A byte
  // sent at another speed than the UART's reaches it as a framing error.
  virtual void deliver(std::uint8_t byte, std::uint32_t bits_per_second) = 0;
  // The UART's current speed (115200 / divisor).
  virtual std::uint32_t bits_per_second() const = 0;
};

// A device on the serial port: a SIR transceiver, a host tty bridge, ...
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual void attach(SerialPortSide& uart) { uart_ = &uart; }
  // A byte has completely left the UART (its stop bit ended now).
  virtual void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) = 0;
  // DTR or RTS changed (bit 0 and bit 1 of the modem control register).
  virtual void modem_control(bool dtr, bool rts) = 0;
  // The UART's speed or line format was programmed.
  virtual void line_format(std::uint32_t /*bits_per_second*/, std::uint8_t /*lcr*/) {}
  // Called on every pass through the PC layer; a device that talks to the
  // host (a real tty) moves its bytes here.
  virtual void poll() {}
  // A device that is attached to real hardware forces real time.
  virtual bool needs_real_time() const { return false; }

 protected:
  SerialPortSide* uart_ = nullptr;
};

}  // namespace pc
