/*
 * Converts between SIR bytes and frames. The reader takes one byte at a time, hunts for a BOF,
 * gathers the unescaped body and completes a frame at the EOF. The free functions go the other
 * way: append the FCS, escape, then put BOFs and an EOF around the result.
 */
#include "line/usb/usb_sir.h"

#include "line/trace/pcap_tap.h"

namespace line {

namespace {

constexpr std::uint8_t kBof = 0xC0;
constexpr std::uint8_t kEof = 0xC1;
constexpr std::uint8_t kCe = 0x7D;
constexpr std::uint8_t kTrans = 0x20;
constexpr std::uint16_t kFcsInit = 0xFFFF;
constexpr std::uint16_t kFcsGood = 0xF0B8;
constexpr std::size_t kShortestFrame = 4;  // address, control, FCS

void put_escaped(std::vector<std::uint8_t>& out, std::uint8_t b) {
  // 0xC0 goes out as 0x7D 0xE0, so a raw BOF or EOF byte can only mean a frame boundary.
  if (b == kBof || b == kEof || b == kCe) {
    out.push_back(kCe);
    out.push_back(static_cast<std::uint8_t>(b ^ kTrans));
  } else {
    out.push_back(b);
  }
}

}  // namespace

void SirFrameReader::lose() {
  // BOFs with no body after them are not a lost frame; a lone escape is, though bytes_ is still
  // empty.
  if (state_ == State::Body && (!bytes_.empty() || escaped_)) ++dropped_;
  bytes_.clear();
  escaped_ = false;
}

void SirFrameReader::garbled() {
  lose();
  state_ = State::Hunting;
  bofs_ = 0;
}

// True only at the EOF of a long enough frame, even with a bad FCS, which frame_.fcs_good shows.
bool SirFrameReader::take(std::uint8_t byte) {
  if (byte == kBof) {
    if (state_ == State::Body) {
      lose();
      bofs_ = 0;
    }
    state_ = State::Bofs;
    ++bofs_;
    return false;
  }
  if (state_ == State::Hunting) return false;
  if (byte == kEof) {
    // An escape right before the EOF aborts the frame, whatever its length.
    const bool aborted = escaped_;
    const bool whole = !aborted && bytes_.size() >= kShortestFrame;
    if (whole) {
      frame_.bytes = bytes_;
      frame_.fcs_good = sir_fcs_good(frame_.bytes);
      frame_.bofs = bofs_;
      bytes_.clear();
    } else if (state_ == State::Body) {
      lose();
    }
    bytes_.clear();
    escaped_ = false;
    state_ = State::Hunting;
    bofs_ = 0;
    return whole;
  }
  state_ = State::Body;
  if (byte == kCe && !escaped_) {
    escaped_ = true;
    return false;
  }
  // The rest of an oversized frame is skipped until the next BOF.
  if (bytes_.size() >= kMaxFrame) {
    lose();
    state_ = State::Hunting;
    bofs_ = 0;
    return false;
  }
  bytes_.push_back(escaped_ ? static_cast<std::uint8_t>(byte ^ kTrans) : byte);
  escaped_ = false;
  return false;
}

bool sir_fcs_good(std::span<const std::uint8_t> with_fcs) {
  return with_fcs.size() >= 2 && trace_fcs16(kFcsInit, with_fcs) == kFcsGood;
}

std::vector<std::uint8_t> sir_add_fcs(std::span<const std::uint8_t> without_fcs) {
  std::vector<std::uint8_t> out(without_fcs.begin(), without_fcs.end());
  // Sent complemented and low byte first, which makes the check over data plus FCS end at
  // kFcsGood.
  const std::uint16_t fcs = static_cast<std::uint16_t>(~trace_fcs16(kFcsInit, without_fcs));
  out.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  out.push_back(static_cast<std::uint8_t>(fcs >> 8));
  return out;
}

std::vector<std::uint8_t> sir_wrap(std::span<const std::uint8_t> with_fcs, int bofs) {
  std::vector<std::uint8_t> out;
  out.reserve(with_fcs.size() * 2 + static_cast<std::size_t>(bofs) + 2);
  // At least one BOF, since the reader ignores everything before one.
  out.insert(out.end(), static_cast<std::size_t>(bofs < 1 ? 1 : bofs), kBof);
  for (std::uint8_t b : with_fcs) put_escaped(out, b);
  out.push_back(kEof);
  return out;
}

std::vector<std::uint8_t> sir_wrap_frame(std::span<const std::uint8_t> without_fcs, int bofs) {
  return sir_wrap(sir_add_fcs(without_fcs), bofs);
}

}  // namespace line
