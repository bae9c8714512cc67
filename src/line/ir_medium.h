#pragma once
// The infrared medium: carries bytes with their speed between the
// transceivers (and the simulated phone) that have joined it.
//
// The medium can be noisy: with a bit-error rate set, each of the ten bits a
// receiver sees of a character (start bit, eight data bits, stop bit) is
// flipped with that probability, independently for every receiver and every
// bit, from a deterministic generator. A flipped data bit delivers a wrong
// byte at the sender's speed. A flipped start or stop bit leaves no character
// that a receiver tuned to the sender's speed can read: the light arrives at
// `garbled_speed` of the sender's, so a transceiver hands it to its UART as a
// framing error and the phone loses the frame it is receiving. Either way
// the character keeps its timing.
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
  // The speed a character whose start or stop bit was hit arrives at: one
  // bit/s off the sender's, which no receiver listens at, with (within two
  // hundredths of a per cent) the character's own duration.
  static constexpr std::uint32_t garbled_speed(std::uint32_t bits_per_second) { return bits_per_second + 1; }
  std::uint64_t bytes_carried() const { return bytes_carried_; }

  // Noise: every bit a receiver sees is flipped with probability `rate`
  // (0 = a clean medium, 1 = every bit). The same seed gives the same
  // errors for the same traffic.
  void set_bit_error_rate(double rate, std::uint64_t seed);
  double bit_error_rate() const { return rate_; }
  // What the noise did so far: bits flipped, characters delivered garbled
  // (start or stop bit hit) and characters delivered with a wrong value.
  std::uint64_t bits_flipped() const { return bits_flipped_; }
  std::uint64_t bytes_garbled() const { return bytes_garbled_; }
  std::uint64_t bytes_altered() const { return bytes_altered_; }

 private:
  std::uint64_t next_random();
  // Applies the noise to one character on its way to one receiver: returns
  // the speed to deliver it at and changes `byte` for flipped data bits.
  std::uint32_t add_noise(std::uint8_t& byte, std::uint32_t bits_per_second);

  std::vector<IrEndpoint*> endpoints_;
  std::uint64_t bytes_carried_ = 0;
  double rate_ = 0.0;
  std::uint64_t threshold_ = 0;  // a bit flips when a draw is below this
  bool every_bit_ = false;       // rate 1: no draw can reach 2^64
  std::uint64_t random_state_ = 0;
  std::uint64_t bits_flipped_ = 0, bytes_garbled_ = 0, bytes_altered_ = 0;
};

}  // namespace line
