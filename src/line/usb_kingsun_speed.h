#pragma once
// The speed record KingSun's KS-959 and Dazzle adapters take with class
// request 0x09 (value 0x0200, index 1) to their interface: the speed in
// bit/s (four bytes, low first), a flags byte (bits 0-1 data bits - 5, bit 3
// two stop bits, bits 4-5 parity, bit 7 reset) and three zero bytes.
#include <array>
#include <cstdint>

#include "line/usb_adapter.h"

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

}  // namespace line
