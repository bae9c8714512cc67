#pragma once
// What both roles of the link engine share.
#include <array>
#include <cstdint>

inline constexpr std::array<std::uint8_t, 3> ENVELOPE_MARK = {0x14, 0x7F, 0x00};
inline constexpr int ENVELOPE_HEADER_SIZE = 8;

void send_rr();
void send_iframe(std::uint8_t* frame, int n);
void link_reset();

// Sends a working copy of a stored I-frame template through send_iframe; the
// template itself is never changed.
template <std::size_t N>
void send_iframe_copy(const std::array<std::uint8_t, N>& stored) {
  std::array<std::uint8_t, N> frame = stored;
  send_iframe(frame.data(), static_cast<int>(N));
}

// A supervisory frame (control byte c, c AND 3 = 1) in either role: an RR goes
// to `on_rr`; RNR, REJ and SREJ only show their names on the status line.
void dispatch_supervisory(std::uint8_t c, void (*on_rr)());

// One received byte through the de-framer; a frame it completes is handed to
// `dispatch` at once, and then the de-framer hunts for the next one.
void receive_byte(std::uint8_t b, void (*dispatch)());
