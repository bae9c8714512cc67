#pragma once
// SIR framing for the USB adapters: turning a byte stream into frames and
// frames into a byte stream (BOF 0xC0, EOF 0xC1, control escape 0x7D with
// the next byte XOR 0x20, FCS-16 in front of the EOF, low byte first).
//
// Unlike the trace's de-framer, this one keeps a frame whose FCS is wrong:
// what an adapter received damaged goes on to the program damaged, so the
// program's own recovery answers it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace line {

struct SirFrame {
  std::vector<std::uint8_t> bytes;  // address byte on, the two FCS bytes at the end
  bool fcs_good = false;
  int bofs = 0;  // BOFs in front of it
};

class SirFrameReader {
 public:
  // Longest frame kept, FCS included; longer ones are dropped.
  static constexpr std::size_t kMaxFrame = 2048 + 64 + 2;

  // Takes one byte. True when it ended a frame of at least an address, a
  // control byte and the FCS; `frame()` then holds it until the next call.
  bool take(std::uint8_t byte);
  // A byte that could not be read: the frame under way is lost.
  void garbled();
  const SirFrame& frame() const { return frame_; }
  // True between a frame's first BOF and its EOF.
  bool in_frame() const { return state_ != State::Hunting; }
  // Frames lost: aborted (CE EOF), cut by a BOF or a garbled byte, too
  // short or too long.
  std::uint64_t dropped() const { return dropped_; }

 private:
  enum class State { Hunting, Bofs, Body };
  void lose();

  State state_ = State::Hunting;
  bool escaped_ = false;
  int bofs_ = 0;
  std::vector<std::uint8_t> bytes_;
  SirFrame frame_;
  std::uint64_t dropped_ = 0;
};

// The SIR bytes of a frame whose FCS is already at its end, behind `bofs`
// BOFs (at least one).
std::vector<std::uint8_t> sir_wrap(std::span<const std::uint8_t> with_fcs, int bofs);
// The same for a frame without its FCS: a good one is added.
std::vector<std::uint8_t> sir_wrap_frame(std::span<const std::uint8_t> without_fcs, int bofs);
// `without_fcs` with its good FCS appended.
std::vector<std::uint8_t> sir_add_fcs(std::span<const std::uint8_t> without_fcs);
// True when the last two bytes are the right FCS of the ones before.
bool sir_fcs_good(std::span<const std::uint8_t> with_fcs);

}  // namespace line
