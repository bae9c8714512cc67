#pragma once
// SIR framing as every infrared station on the line does it: the FCS-16 of
// IrLAP, a frame's escaped byte stream (BOFs, the frame and its FCS with
// transparency, EOF), and the receiver that turns a byte stream back into
// frames. The simulated phone, the USB adapters' bridge and the trace all
// frame and de-frame through this one codec; the program keeps its own in
// its IrDA layer, as it did on DOS.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace line {

// Bytes on the line, as every device of the line speaks them.
using Bytes = std::vector<std::uint8_t>;

namespace sir {

inline constexpr std::uint8_t kBof = 0xC0;
inline constexpr std::uint8_t kEof = 0xC1;
inline constexpr std::uint8_t kCe = 0x7D;
inline constexpr std::uint8_t kTrans = 0x20;
inline constexpr std::uint16_t kFcsInit = 0xFFFF;
inline constexpr std::uint16_t kFcsGood = 0xF0B8;
// The shortest frame: address, control and the two FCS bytes.
inline constexpr std::size_t kShortestFrame = 4;
// The longest frame a receiver keeps by default, FCS included: IrLAP's
// largest data size with its headers.
inline constexpr std::size_t kMaxFrame = 2048 + 64 + 2;

// FCS-16 register after `bytes` (reflected CRC-16, polynomial 0x8408, as in
// PPP), not complemented. A frame with its two FCS bytes gives kFcsGood from
// kFcsInit.
std::uint16_t fcs16(std::uint16_t reg, std::span<const std::uint8_t> bytes);
// True when the last two bytes are the right FCS of the ones before.
bool fcs_good(std::span<const std::uint8_t> with_fcs);
// `without_fcs` with its FCS appended (low byte first); with `corrupt` one
// bit of it is flipped, so a receiver drops the frame.
Bytes add_fcs(std::span<const std::uint8_t> without_fcs, bool corrupt = false);

// The wire bytes of a frame whose FCS is already at its end: `bofs` BOFs (at
// least one), the bytes with every C0, C1 and 7D escaped as 7D, byte XOR
// 0x20, then the EOF.
Bytes wrap(std::span<const std::uint8_t> with_fcs, int bofs);
// The same for a frame without its FCS (address byte onward): its FCS is
// added, broken with `corrupt`.
Bytes wrap_frame(std::span<const std::uint8_t> without_fcs, int bofs, bool corrupt = false);

// A frame as a receiver ended it.
struct Frame {
  Bytes bytes;  // address byte on, the two FCS bytes at the end
  bool fcs_good = false;
  int bofs = 0;  // BOFs in front of it
  // The frame without its FCS.
  std::span<const std::uint8_t> body() const {
    return {bytes.data(), bytes.size() >= 2 ? bytes.size() - 2 : 0};
  }
};

// Receives SIR bytes as an IrDA receiver does: a BOF starts a frame (also in
// the middle of one, which is then lost), 7D escapes the next byte, EOF ends
// the frame, 7D EOF aborts it; bytes outside a frame are ignored.
class Deframer {
 public:
  enum class Event {
    None,     // byte taken, nothing ended
    Frame,    // a frame with a good FCS ended: frame() holds it
    BadFcs,   // a frame ended whose FCS was wrong or that was too short to
              // have one: frame() holds what arrived
    Aborted,  // a frame was cut short: a BOF inside it, or 7D EOF
    TooLong,  // a frame ran past the longest kept
  };

  // `max_frame`: the longest frame kept, FCS included.
  explicit Deframer(std::size_t max_frame = kMaxFrame) : max_frame_(max_frame) {}

  Event feed(std::uint8_t byte);
  // Takes one byte. True when it ended a frame of at least address, control
  // and FCS, good or not: frame() holds it until the next byte.
  bool take(std::uint8_t byte);
  // A byte that arrived garbled (a framing error): the frame under way is
  // lost. True when one was.
  bool garbled();
  // True between a frame's first BOF and its EOF.
  bool in_frame() const { return state_ != State::Hunting; }
  const Frame& frame() const { return frame_; }
  // Frames that ended otherwise than good: a bad FCS, too short, aborted,
  // cut by a BOF or a garbled byte, too long.
  std::uint64_t lost() const { return lost_; }
  std::size_t max_frame() const { return max_frame_; }

 private:
  enum class State { Hunting, Bofs, Body };
  // Forgets the frame under way; true (and counted) when it had begun.
  bool lose();

  std::size_t max_frame_;
  State state_ = State::Hunting;
  bool escaped_ = false;
  int bofs_ = 0;
  Bytes bytes_;
  Frame frame_;
  std::uint64_t lost_ = 0;
};

}  // namespace sir

}  // namespace line
