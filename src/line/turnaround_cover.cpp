// The minimum turnaround of the program's SNRM and UA, covered for the line
// (see turnaround_cover.h).
#include "line/turnaround_cover.h"

#include <array>

#include "line/irlap_params.h"
#include "line/sir_codec.h"

namespace line {

namespace {

// Where the negotiation parameters of an SNRM and a UA begin (after address,
// control, the device addresses and, in the SNRM, the connection address).
constexpr std::size_t kSnrmParams = 11, kUaParams = 10;
// The time of each bit of parameter 0x86, bit 0 first.
constexpr std::array<pc::Nanos, 8> kBitTimes = {10 * pc::kMillisecond, 5 * pc::kMillisecond, pc::kMillisecond,
                                                500 * pc::kMicrosecond, 100 * pc::kMicrosecond,
                                                50 * pc::kMicrosecond, 10 * pc::kMicrosecond, 0};

// Where the parameters of a frame with control byte `control` begin; 0 for
// a frame that has none to cover.
std::size_t params_at(std::uint8_t control) {
  if (control == kIrlapSnrm) return kSnrmParams;
  if (control == kIrlapUa) return kUaParams;
  return 0;
}

}  // namespace

std::uint8_t covered_turnaround(std::uint8_t bits, pc::Nanos needed) {
  std::uint8_t kept = bits;
  for (std::size_t bit = 0; bit < kBitTimes.size(); ++bit)
    if (kBitTimes[bit] < needed) kept = static_cast<std::uint8_t>(kept & ~(1u << bit));
  return kept != 0 ? kept : 0x01;
}

bool cover_turnaround(std::vector<std::uint8_t>& frame, pc::Nanos needed) {
  const std::size_t at = irlap_param(frame, kParamMinTurnaround);
  if (at == 0) return false;
  const std::uint8_t covered = covered_turnaround(frame[at], needed);
  const bool changed = covered != frame[at];
  frame[at] = covered;
  return changed;
}

void TurnaroundCover::reset() {
  state_ = State::Hunting;
  escaped_ = false;
  editing_ = false;
  passing_ = false;
  body_.clear();
  held_.clear();
  changed_ = false;
}

void TurnaroundCover::emit(std::uint8_t body_byte, std::vector<std::uint8_t>& out) {
  if (body_byte == sir::kBof || body_byte == sir::kEof || body_byte == sir::kCe) {
    out.push_back(sir::kCe);
    out.push_back(static_cast<std::uint8_t>(body_byte ^ sir::kTrans));
  } else {
    out.push_back(body_byte);
  }
}

// A body byte of an SNRM or UA, about to be kept at index body_.size(): the
// value of the minimum turnaround's parameter is changed.
std::uint8_t TurnaroundCover::edit(std::uint8_t body_byte) {
  const std::size_t index = body_.size();
  if (index == param_at_ + 2 && body_[param_at_] == kParamMinTurnaround && body_[param_at_ + 1] >= 1) {
    const std::uint8_t covered = covered_turnaround(body_byte, needed_);
    changed_ = changed_ || covered != body_byte;
    return covered;
  }
  return body_byte;
}

void TurnaroundCover::pass(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (byte == sir::kBof) {
    // A new frame (or the BOFs before one); a frame under way is cut off,
    // what was held of it goes as it was.
    for (std::uint8_t b : held_) emit(b, out);
    reset();
    state_ = State::Body;
    out.push_back(byte);
    return;
  }
  if (state_ == State::Hunting) {
    out.push_back(byte);
    return;
  }
  if (byte == sir::kEof) {
    if (editing_ && held_.size() == 2 && body_.size() >= 4) {
      // The two held bytes were the FCS: the frame's new one instead.
      const std::span<const std::uint8_t> frame(body_.data(), body_.size() - 2);
      const std::uint16_t fcs = static_cast<std::uint16_t>(~sir::fcs16(sir::kFcsInit, frame));
      emit(static_cast<std::uint8_t>(fcs & 0xFF), out);
      emit(static_cast<std::uint8_t>(fcs >> 8), out);
      if (changed_) ++covered_;
    } else {
      for (std::uint8_t b : held_) emit(b, out);
    }
    out.push_back(byte);
    reset();
    return;
  }
  if (!editing_) {
    // Address and control (and the whole of any other frame) pass as they
    // come; the control byte tells whether this is a frame to cover.
    out.push_back(byte);
    if (byte == sir::kCe) {
      escaped_ = true;
      return;
    }
    const std::uint8_t value = escaped_ ? static_cast<std::uint8_t>(byte ^ sir::kTrans) : byte;
    escaped_ = false;
    if (passing_) return;
    body_.push_back(value);
    if (body_.size() < 2) return;
    param_at_ = params_at(body_[1]);
    editing_ = param_at_ != 0;
    passing_ = !editing_;  // any other frame passes whole, nothing more kept of it
    return;
  }
  if (byte == sir::kCe) {
    escaped_ = true;
    return;
  }
  std::uint8_t value = escaped_ ? static_cast<std::uint8_t>(byte ^ sir::kTrans) : byte;
  escaped_ = false;
  value = edit(value);
  body_.push_back(value);
  held_.push_back(value);
  // A parameter whose identifier, length and value have all come: the next
  // one begins here.
  if (body_.size() >= param_at_ + 2 && body_.size() == param_at_ + 2u + body_[param_at_ + 1]) param_at_ = body_.size();
  if (held_.size() > 2) {
    emit(held_.front(), out);
    held_.erase(held_.begin());
  }
}

}  // namespace line
