#pragma once
// The infrared medium: carries bytes with their speed between the
// transceivers (and the simulated phone) that have joined it.
#include <cstdint>
#include <vector>

#include "pc/clock.h"

namespace line {

class IrEndpoint {
 public:
  virtual ~IrEndpoint() = default;
  // A byte sent by another endpoint at `bits_per_second` has fully arrived
  // (its stop bit ended now).
  virtual void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) = 0;
};

class IrMedium {
 public:
  void join(IrEndpoint* endpoint);
  void leave(IrEndpoint* endpoint);
  // `from` has just finished sending `byte` at `bits_per_second`: every other
  // endpoint receives it now. No endpoint hears its own transmission.
  void transmit(IrEndpoint* from, std::uint8_t byte, std::uint32_t bits_per_second);
  // Time one byte (start bit, 8 data bits, stop bit) takes at a speed.
  static pc::Nanos byte_time(std::uint32_t bits_per_second) {
    return static_cast<pc::Nanos>(10LL * 1'000'000'000LL / bits_per_second);
  }
  std::uint64_t bytes_carried() const { return bytes_carried_; }

 private:
  std::vector<IrEndpoint*> endpoints_;
  std::uint64_t bytes_carried_ = 0;
};

}  // namespace line
