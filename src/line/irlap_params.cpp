// IrLAP's negotiation parameters (see irlap_params.h).
#include "line/irlap_params.h"

#include <array>

namespace line {

std::size_t irlap_param(std::span<const std::uint8_t> frame, std::uint8_t type, std::size_t* length) {
  if (frame.size() < 2) return 0;
  // After address and control, the two device addresses and, in an SNRM,
  // the connection address.
  std::size_t at = frame[1] == kIrlapSnrm ? 11 : frame[1] == kIrlapUa ? 10 : 0;
  if (at == 0) return 0;
  while (at + 2 <= frame.size()) {
    const std::uint8_t pi = frame[at], pl = frame[at + 1];
    if (at + 2 + pl > frame.size()) return 0;
    if (pi == type && pl >= 1) {
      if (length) *length = pl;
      return at + 2;
    }
    at += 2u + pl;
  }
  return 0;
}

std::uint32_t irlap_fastest(std::uint8_t bits) {
  static constexpr std::array<std::uint32_t, 6> kSpeeds = {2400, 9600, 19200, 38400, 57600, 115200};
  for (std::size_t bit = kSpeeds.size(); bit-- > 0;)
    if (bits & (1u << bit)) return kSpeeds[bit];
  return 0;
}

}  // namespace line
