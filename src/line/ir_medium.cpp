// The infrared medium: every byte one endpoint finishes sending reaches every
// other endpoint at that moment, with the speed it was sent at, through the
// noise when a bit-error rate is set.
#include "line/ir_medium.h"

#include <algorithm>
#include <cmath>

namespace line {

void IrMedium::join(IrEndpoint* endpoint) {
  if (!endpoint) return;
  if (std::find(endpoints_.begin(), endpoints_.end(), endpoint) == endpoints_.end()) {
    endpoints_.push_back(endpoint);
  }
}

void IrMedium::leave(IrEndpoint* endpoint) {
  endpoints_.erase(std::remove(endpoints_.begin(), endpoints_.end(), endpoint), endpoints_.end());
}

void IrMedium::set_bit_error_rate(double rate, std::uint64_t seed) {
  if (!(rate > 0.0)) rate = 0.0;  // also NaN
  if (rate > 1.0) rate = 1.0;
  rate_ = rate;
  every_bit_ = rate >= 1.0;
  // 2^64 * rate, below 2^64 for every rate under 1.
  threshold_ = every_bit_ ? 0 : static_cast<std::uint64_t>(std::ldexp(rate, 64));
  random_state_ = seed;
}

// splitmix64: small, fast, and the same on every platform.
std::uint64_t IrMedium::next_random() {
  std::uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint32_t IrMedium::add_noise(std::uint8_t& byte, std::uint32_t bits_per_second) {
  if (rate_ == 0.0) return bits_per_second;
  // Bit 0 is the start bit, bits 1..8 the data bits (least significant
  // first, as they go over the line), bit 9 the stop bit.
  bool framing = false;
  std::uint8_t flips = 0;
  for (int bit = 0; bit < 10; ++bit) {
    if (!every_bit_ && next_random() >= threshold_) continue;
    ++bits_flipped_;
    if (bit == 0 || bit == 9) {
      framing = true;
    } else {
      flips = static_cast<std::uint8_t>(flips | (1u << (bit - 1)));
    }
  }
  byte = static_cast<std::uint8_t>(byte ^ flips);
  if (framing) {
    ++bytes_garbled_;
    return garbled_speed(bits_per_second);
  }
  if (flips) ++bytes_altered_;
  return bits_per_second;
}

void IrMedium::transmit(IrEndpoint* from, std::uint8_t byte, std::uint32_t bits_per_second) {
  if (bits_per_second == 0) return;  // no light at no speed
  ++bytes_carried_;
  // A receiver may answer at once or leave the medium; work on a copy and
  // skip whoever left on the way.
  const std::vector<IrEndpoint*> listeners = endpoints_;
  for (IrEndpoint* e : listeners) {
    if (e == from) continue;
    if (std::find(endpoints_.begin(), endpoints_.end(), e) == endpoints_.end()) continue;
    std::uint8_t seen = byte;
    const std::uint32_t speed = add_noise(seen, bits_per_second);
    e->ir_receive(seen, speed);
  }
}

}  // namespace line
