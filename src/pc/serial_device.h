#pragma once
// The boundary between the PC's UART and whatever hangs on its serial port.
#include <cstddef>
#include <cstdint>

#include "pc/clock.h"

namespace pc {

// The speed a device reports for a character its own receiver could not make
// sense of (light at another speed than a transceiver's, a framing error on a
// host port). No UART runs at it, so the character arrives as a framing error.
inline constexpr std::uint32_t kGarbledSpeed = 0;

// The speeds a device on the serial port can carry, one bit each: bit 0 2400,
// 1 9600, 2 19200, 3 38400, 4 57600, 5 115200 bit/s (the order of IrDA's
// baud-rate parameter, so a program can pass the mask on as it stands).
inline constexpr std::uint8_t kSpeedBit2400 = 0x01, kSpeedBit9600 = 0x02, kSpeedBit19200 = 0x04,
                              kSpeedBit38400 = 0x08, kSpeedBit57600 = 0x10, kSpeedBit115200 = 0x20;
inline constexpr std::uint8_t kAllSpeeds = 0x3F;
// The bit of a speed (0 for a speed with none).
constexpr std::uint8_t speed_bit(std::uint32_t bits_per_second) {
  switch (bits_per_second) {
    case 2400: return kSpeedBit2400;
    case 9600: return kSpeedBit9600;
    case 19200: return kSpeedBit19200;
    case 38400: return kSpeedBit38400;
    case 57600: return kSpeedBit57600;
    case 115200: return kSpeedBit115200;
    default: return 0;
  }
}

// What a device can do to the UART it is attached to.
class SerialPortSide {
 public:
  virtual ~SerialPortSide() = default;
  // A byte has fully arrived on RxD now, sent at `bits_per_second`. A byte
  // sent at another speed than the UART's reaches it as a framing error.
  virtual void deliver(std::uint8_t byte, std::uint32_t bits_per_second) = 0;
  // The UART's current speed (115200 / divisor).
  virtual std::uint32_t bits_per_second() const = 0;
  // Characters the receiver can still take before it overruns. A device that
  // forwards bursts from the host hands them over no faster than this.
  virtual std::size_t receive_room() const = 0;
  // The modem status inputs as the device drives them.
  virtual void modem_status(bool /*cts*/, bool /*dsr*/, bool /*ri*/, bool /*dcd*/) {}
};

// A device on the serial port: a SIR transceiver, a host tty bridge, ...
class SerialDevice {
 public:
  virtual ~SerialDevice() = default;
  virtual void attach(SerialPortSide& uart) { uart_ = &uart; }
  // A byte has completely left the UART (its stop bit ended now).
  virtual void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) = 0;
  // A byte begins to leave the UART: how long it holds the transmitter, or 0
  // for its 10 bit times at the UART's speed (a device on a wire). A device
  // with no wire between the UART and its light (a USB adapter, which takes
  // whole frames) may take the byte now and say how long its light takes.
  virtual Nanos transmit_hold(std::uint8_t /*byte*/, std::uint32_t /*bits_per_second*/) { return 0; }
  // DTR or RTS changed (bit 0 and bit 1 of the modem control register).
  virtual void modem_control(bool dtr, bool rts) = 0;
  // The UART's speed or line format was programmed.
  virtual void line_format(std::uint32_t /*bits_per_second*/, std::uint8_t /*lcr*/) {}
  // Called on every pass through the PC layer; a device that talks to the
  // host (a real tty) moves its bytes here.
  virtual void poll() {}
  // A device that is attached to real hardware forces real time.
  virtual bool needs_real_time() const { return false; }
  // The speeds it can run at (kSpeedBit* bits); a plain device runs at any.
  virtual std::uint8_t speeds() const { return kAllSpeeds; }

 protected:
  SerialPortSide* uart_ = nullptr;
};

}  // namespace pc
