#pragma once
// The phone's SIR framing: the FCS-16 of IrLAP, the escaped byte stream of a
// frame (BOFs, body and FCS with transparency, EOF) and the receiver that
// turns a byte stream back into frames.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace line::phone {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kBof = 0xC0;
inline constexpr std::uint8_t kEof = 0xC1;
inline constexpr std::uint8_t kCe = 0x7D;
inline constexpr std::uint16_t kFcsInit = 0xFFFF;
inline constexpr std::uint16_t kFcsGood = 0xF0B8;

// FCS-16 register after `bytes` (reflected CRC-16, polynomial 0x8408),
// not complemented.
std::uint16_t fcs16(std::uint16_t reg, std::span<const std::uint8_t> bytes);

// The wire bytes of a frame whose body (address byte onward) is `body`:
// `bofs` BOFs, the body and its FCS (low byte first) with every C0, C1 and
// 7D escaped as 7D, byte XOR 0x20, then the EOF. With `corrupt` one bit of
// the FCS is flipped, so the receiver drops the frame.
Bytes sir_wrap(std::span<const std::uint8_t> body, int bofs, bool corrupt = false);

// Receives SIR bytes and hands out whole frames with a good FCS.
class SirDeframer {
 public:
  // Longest body kept; a station offering 64-byte data fields never needs
  // more than a few dozen bytes, so anything longer is noise.
  static constexpr std::size_t kMaxBody = 512;

  enum class Event {
    None,     // byte taken, nothing complete
    Frame,    // a frame with a good FCS ended: frame() holds its body
    BadFcs,   // a frame ended whose FCS was wrong (or too short to have one)
    Aborted,  // a frame was cut short: a BOF inside it, or 7D C1
    TooLong,  // a frame ran past kMaxBody bytes
  };

  Event feed(std::uint8_t byte);
  // A byte arrived as a framing error: the frame being received is lost.
  // Returns true when one was in progress.
  bool break_frame();
  bool in_frame() const { return state_ != State::Hunting; }
  // The body of the last good frame, FCS removed.
  const Bytes& frame() const { return frame_; }

 private:
  enum class State { Hunting, Start, Inside };
  State state_ = State::Hunting;
  bool escape_ = false;
  Bytes bytes_;
  Bytes frame_;
};

}  // namespace line::phone
