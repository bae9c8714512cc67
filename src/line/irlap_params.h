#pragma once
// The negotiation parameters of IrLAP's SNRM and UA frames, as the lines see
// them pass: each a type byte, a length byte and the value.
#include <cstddef>
#include <cstdint>
#include <span>

namespace line {

inline constexpr std::uint8_t kIrlapSnrm = 0x93, kIrlapUa = 0x73;  // P/F set
inline constexpr std::uint8_t kParamBaud = 0x01, kParamMinTurnaround = 0x86;

// Where the value of parameter `type` lies in an SNRM or UA (address byte
// onward, without FCS), and in `length` how many bytes it has; 0 when the
// frame is no SNRM or UA, or has no whole parameter of that type.
std::size_t irlap_param(std::span<const std::uint8_t> frame, std::uint8_t type, std::size_t* length = nullptr);

// The fastest speed of a baud-rate field's first byte (bit 0 2400 bit/s to
// bit 5 115200 bit/s); 0 for none.
std::uint32_t irlap_fastest(std::uint8_t bits);

}  // namespace line
