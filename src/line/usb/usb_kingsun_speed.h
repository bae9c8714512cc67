#pragma once
// The speed record KingSun's KS-959 and Dazzle adapters take with class
// request 0x09 (value 0x0200, index 1) to their interface: the speed in
// bit/s (four bytes, low first), a flags byte (bits 0-1 data bits - 5, bit 3
// two stop bits, bits 4-5 parity, bit 7 reset) and three zero bytes; and
// the part of those two adapters that goes with it.
#include <array>
#include <cstdint>
#include <string>

#include "line/usb/usb_adapter.h"

namespace line {

inline constexpr std::uint8_t KINGSUN_REQ_SEND = 0x09;
inline constexpr std::uint8_t KINGSUN_REQ_RECV = 0x01;
inline constexpr std::uint8_t KINGSUN_8_DATA_BITS = 0x03;

inline constexpr UsbSetup kingsun_speed_setup() { return {USB_CLASS_IF_OUT, KINGSUN_REQ_SEND, 0x0200, 0x0001}; }

inline std::array<std::uint8_t, 8> kingsun_speed_record(std::uint32_t bits_per_second) {
  return {static_cast<std::uint8_t>(bits_per_second), static_cast<std::uint8_t>(bits_per_second >> 8),
          static_cast<std::uint8_t>(bits_per_second >> 16), static_cast<std::uint8_t>(bits_per_second >> 24),
          KINGSUN_8_DATA_BITS, 0, 0, 0};
}

// What the adapters that take the record share: all six speeds, each set
// with the record.
class KingsunSpeedAdapter : public UsbAdapter {
 public:
  using UsbAdapter::UsbAdapter;

  std::uint8_t speeds() const override { return 0x3F; }

  void set_speed(std::uint32_t bits_per_second) override {
    const auto record = kingsun_speed_record(bits_per_second);
    if (control_out(kingsun_speed_setup(), record)) speed_ = bits_per_second;
  }

 protected:
  // The end of `start`: 9600 bit/s. False with `error` when it did not take.
  bool start_speed(std::string& error) {
    set_speed(9600);
    if (lost_) error = "the adapter did not take its speed";
    return !lost_;
  }
};

}  // namespace line
