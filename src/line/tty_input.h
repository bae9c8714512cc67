#pragma once
// What the host's tty hands the bridge with PARMRK and INPCK set (and
// neither IGNPAR, IGNBRK nor ISTRIP): a character received with a framing or
// parity error arrives as 0xFF 0x00 c, a break as 0xFF 0x00 0x00, a real
// 0xFF as 0xFF 0xFF; every other byte is itself. The decoder takes the bytes
// in pieces of any size, as read() returns them, and keeps a mark that was
// cut between two pieces.
#include <cstdint>
#include <span>

namespace line {

struct TtyCharacter {
  std::uint8_t value;
  bool error;  // received with a framing or parity error, or a break
};

class ParmrkDecoder {
 public:
  // Decodes `bytes`, calling `out(TtyCharacter)` for each character.
  template <class Out>
  void decode(std::span<const std::uint8_t> bytes, Out&& out) {
    for (std::uint8_t b : bytes) {
      switch (state_) {
        case State::Plain:
          if (b == 0xFF) {
            state_ = State::AfterFf;
          } else {
            out(TtyCharacter{b, false});
          }
          break;
        case State::AfterFf:
          if (b == 0x00) {
            state_ = State::AfterMark;
          } else {
            // 0xFF 0xFF is a real 0xFF; anything else after a lone 0xFF
            // cannot come from the tty and is taken as it stands.
            state_ = State::Plain;
            if (b != 0xFF) out(TtyCharacter{0xFF, false});
            out(TtyCharacter{b, false});
          }
          break;
        case State::AfterMark:
          state_ = State::Plain;
          out(TtyCharacter{b, true});
          break;
      }
    }
  }
  // Forgets a mark cut short (the input before it was dropped).
  void reset() { state_ = State::Plain; }
  bool in_mark() const { return state_ != State::Plain; }

 private:
  enum class State { Plain, AfterFf, AfterMark };
  State state_ = State::Plain;
};

}  // namespace line
