#pragma once
// The minimum turnaround time the program asks for in its SNRM and UA
// (IrLAP negotiation parameter 0x86), made long enough for the line.
//
// After the UA the phone may send at the new speed as soon as the PC's
// minimum turnaround has passed. The program asks for 5 ms, which its own
// speed switch (the Tekram control byte and a 2 ms pause) leaves room for on a
// PC of its time; a line of today adds its own steps (a dongle's sequence, a
// USB transfer, the host's scheduling), so a line asks for a turnaround that
// covers them: the parameter's bits for times shorter than the line needs are
// cleared, and when none is left the longest time IrLAP has (10 ms) is asked
// for. Every other byte passes unchanged.
//
// Two forms: a whole frame (the USB line, which has every frame whole), and a
// stream of SIR bytes as they leave one by one (the tty bridge), which holds
// back only the last two bytes of an SNRM or UA, since they turn out to be its
// FCS only at the EOF; the FCS is then made anew.
#include <cstdint>
#include <span>
#include <vector>

#include "pc/clock.h"

namespace line {

// The parameter value that asks for at least `needed`: `bits` with the bits
// of shorter times cleared, or 10 ms (bit 0) when none is left.
std::uint8_t covered_turnaround(std::uint8_t bits, pc::Nanos needed);

// The longest minimum turnaround IrLAP has.
inline constexpr pc::Nanos kLongestTurnaround = 10 * pc::kMillisecond;

// A whole frame, address byte onward without FCS: the parameter of an SNRM
// or UA made to ask for at least `needed`. True when it changed.
bool cover_turnaround(std::vector<std::uint8_t>& frame, pc::Nanos needed);

class TurnaroundCover {
 public:
  explicit TurnaroundCover(pc::Nanos needed) : needed_(needed) {}
  // One byte the program sent; what leaves now is appended to `out`.
  void pass(std::uint8_t byte, std::vector<std::uint8_t>& out);
  // Forgets a frame under way (the line was lost or reset).
  void reset();
  // SNRM and UA frames whose parameter was changed so far.
  std::uint64_t covered() const { return covered_; }

 private:
  void emit(std::uint8_t body_byte, std::vector<std::uint8_t>& out);
  std::uint8_t edit(std::uint8_t body_byte);

  pc::Nanos needed_;
  enum class State { Hunting, Body } state_ = State::Hunting;
  bool escaped_ = false;
  bool editing_ = false;       // an SNRM or UA: its last two bytes are held
  bool passing_ = false;       // any other frame: it passes as it comes
  std::vector<std::uint8_t> body_;  // the frame as sent so far, unescaped
  std::vector<std::uint8_t> held_;  // body bytes not yet out (editing)
  std::size_t param_at_ = 0;   // where the next parameter begins
  std::uint16_t fcs_ = 0xFFFF;  // over the body as it left
  bool changed_ = false;
  std::uint64_t covered_ = 0;
};

}  // namespace line
