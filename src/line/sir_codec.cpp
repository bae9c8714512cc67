// SIR framing: the FCS, the escaped byte stream and the receiver.
#include "line/sir_codec.h"

#include <array>

namespace line::sir {

namespace {

// Each entry is the register that remains after its index is shifted out lowest bit first, so
// fcs16 can take a whole byte per lookup. For 0x80, seven shifts bring the bit down to 1 and the
// eighth leaves 0x8408, which is entry 0x80.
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

// The escape byte itself must be escaped too, or the receiver would swallow it. For example, 0xC1
// goes out as 7D E1, so a raw C0 or C1 on the line is always a frame boundary.
void put_escaped(Bytes& out, std::uint8_t b) {
  if (b == kBof || b == kEof || b == kCe) {
    out.push_back(kCe);
    out.push_back(static_cast<std::uint8_t>(b ^ kTrans));
  } else {
    out.push_back(b);
  }
}

}  // namespace

std::uint16_t fcs16(std::uint16_t reg, std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) reg = static_cast<std::uint16_t>((reg >> 8) ^ kFcsTable[(reg ^ b) & 0xFF]);
  return reg;
}

bool fcs_good(std::span<const std::uint8_t> with_fcs) {
  return with_fcs.size() >= 2 && fcs16(kFcsInit, with_fcs) == kFcsGood;
}

Bytes add_fcs(std::span<const std::uint8_t> without_fcs, bool corrupt) {
  Bytes out(without_fcs.begin(), without_fcs.end());
  // The complement is what makes the receiver's register end at kFcsGood once it has run over the
  // two FCS bytes as well.
  auto fcs = static_cast<std::uint16_t>(~fcs16(kFcsInit, without_fcs));
  if (corrupt) fcs ^= 0x0001;
  out.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  out.push_back(static_cast<std::uint8_t>(fcs >> 8));
  return out;
}

Bytes wrap(std::span<const std::uint8_t> with_fcs, int bofs) {
  const std::size_t leading = static_cast<std::size_t>(bofs < 1 ? 1 : bofs);
  Bytes out;
  // Worst case: every byte needs an escape and doubles, plus one EOF.
  out.reserve(leading + 2 * with_fcs.size() + 1);
  out.insert(out.end(), leading, kBof);
  for (std::uint8_t b : with_fcs) put_escaped(out, b);
  out.push_back(kEof);
  return out;
}

Bytes wrap_frame(std::span<const std::uint8_t> without_fcs, int bofs, bool corrupt) {
  return wrap(add_fcs(without_fcs, corrupt), bofs);
}

// Only a frame in Body counts as lost, so a run of leading BOFs adds nothing to lost_. The state
// is left as it was; each caller sets the next one.
bool Deframer::lose() {
  const bool begun = state_ == State::Body;
  if (begun) ++lost_;
  bytes_.clear();
  escaped_ = false;
  return begun;
}

bool Deframer::garbled() {
  const bool lost = lose();
  state_ = State::Hunting;
  bofs_ = 0;
  return lost;
}

Deframer::Event Deframer::feed(std::uint8_t byte) {
  if (byte == kBof) {
    // Leading BOFs are many at 9600 bit/s; a BOF inside a frame starts anew.
    const bool cut = lose();
    // Without this the BOFs of the cut frame would be added to those of the new one.
    if (cut) bofs_ = 0;
    state_ = State::Bofs;
    ++bofs_;
    return cut ? Event::Aborted : Event::None;
  }
  if (state_ == State::Hunting) return Event::None;
  if (byte == kEof) {
    const bool begun = state_ == State::Body;
    // An EOF is tested before any unescaping, so a pending escape here means the line carried 7D
    // EOF, an abort and not data.
    const bool aborted = escaped_;
    const int bofs = bofs_;
    state_ = State::Hunting;
    escaped_ = false;
    bofs_ = 0;
    if (!begun) return Event::None;  // BOF EOF is nothing
    if (aborted) {
      ++lost_;
      bytes_.clear();
      return Event::Aborted;
    }
    // The swap hands the frame over without copying and gives the old buffer back to bytes_ for
    // reuse.
    frame_.bytes.swap(bytes_);
    bytes_.clear();
    frame_.bofs = bofs;
    frame_.fcs_good = frame_.bytes.size() >= kShortestFrame && fcs_good(frame_.bytes);
    if (frame_.fcs_good) return Event::Frame;
    ++lost_;
    return Event::BadFcs;
  }
  // Set even for a lone 7D, so that BOF 7D EOF is reported as an aborted frame.
  state_ = State::Body;
  if (byte == kCe && !escaped_) {
    escaped_ = true;
    return Event::None;
  }
  // A frame of exactly max_frame_ bytes still passes; the next data byte ends it, and the rest is
  // ignored until a new BOF.
  if (bytes_.size() >= max_frame_) {
    lose();  // no receiver keeps a frame this long
    state_ = State::Hunting;
    bofs_ = 0;
    return Event::TooLong;
  }
  bytes_.push_back(escaped_ ? static_cast<std::uint8_t>(byte ^ kTrans) : byte);
  escaped_ = false;
  return Event::None;
}

bool Deframer::take(std::uint8_t byte) {
  const Event e = feed(byte);
  return e == Event::Frame || (e == Event::BadFcs && frame_.bytes.size() >= kShortestFrame);
}

}  // namespace line::sir
