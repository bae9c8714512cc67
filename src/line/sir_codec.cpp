// SIR framing as the phone's infrared controller does it.
#include "line/sir_codec.h"

#include <array>

namespace line::phone {

namespace {

constexpr std::array<std::uint16_t, 256> make_fcs_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    table[i] = static_cast<std::uint16_t>(v);
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kFcsTable = make_fcs_table();

void put_escaped(Bytes& out, std::uint8_t b) {
  if (b == kBof || b == kEof || b == kCe) {
    out.push_back(kCe);
    out.push_back(static_cast<std::uint8_t>(b ^ 0x20));
  } else {
    out.push_back(b);
  }
}

}  // namespace

std::uint16_t fcs16(std::uint16_t reg, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) {
    reg = static_cast<std::uint16_t>((reg >> 8) ^ kFcsTable[(reg ^ b) & 0xFF]);
  }
  return reg;
}

Bytes sir_wrap(std::span<const std::uint8_t> body, int bofs, bool corrupt) {
  auto fcs = static_cast<std::uint16_t>(~fcs16(kFcsInit, body));
  if (corrupt) fcs ^= 0x0001;
  Bytes out;
  out.reserve(static_cast<std::size_t>(bofs > 0 ? bofs : 0) + 2 * body.size() + 6);
  for (int i = 0; i < bofs; ++i) out.push_back(kBof);
  for (std::uint8_t b : body) put_escaped(out, b);
  put_escaped(out, static_cast<std::uint8_t>(fcs & 0xFF));
  put_escaped(out, static_cast<std::uint8_t>(fcs >> 8));
  out.push_back(kEof);
  return out;
}

SirDeframer::Event SirDeframer::feed(std::uint8_t byte) {
  switch (state_) {
    case State::Hunting:
      if (byte == kBof) {
        state_ = State::Start;
        escape_ = false;
        bytes_.clear();
      }
      return Event::None;
    case State::Start:
    case State::Inside:
      break;
  }
  if (byte == kBof) {
    // A new frame begins; one that was under way is lost.
    const bool lost = state_ == State::Inside;
    state_ = State::Start;
    escape_ = false;
    bytes_.clear();
    return lost ? Event::Aborted : Event::None;
  }
  if (byte == kEof) {
    const bool was_inside = state_ == State::Inside;
    const bool aborted = escape_;  // 7D C1 is the abort sequence
    state_ = State::Hunting;
    escape_ = false;
    if (!was_inside) return Event::None;
    if (aborted) return Event::Aborted;
    if (bytes_.size() < 4 || fcs16(kFcsInit, bytes_) != kFcsGood) return Event::BadFcs;
    frame_.assign(bytes_.begin(), bytes_.end() - 2);
    return Event::Frame;
  }
  state_ = State::Inside;
  if (byte == kCe) {
    escape_ = true;
    return Event::None;
  }
  if (bytes_.size() >= kMaxBody + 2) {
    state_ = State::Hunting;
    escape_ = false;
    bytes_.clear();
    return Event::TooLong;
  }
  bytes_.push_back(escape_ ? static_cast<std::uint8_t>(byte ^ 0x20) : byte);
  escape_ = false;
  return Event::None;
}

bool SirDeframer::break_frame() {
  const bool lost = state_ == State::Inside;
  state_ = State::Hunting;
  escape_ = false;
  bytes_.clear();
  return lost;
}

}  // namespace line::phone
