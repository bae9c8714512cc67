#pragma once
// What both roles of the link engine share.
#include <array>
#include <cstdint>

inline constexpr std::array<std::uint8_t, 3> ENVELOPE_MARK = {0x14, 0x7F, 0x00};
inline constexpr int ENVELOPE_HEADER_SIZE = 8;

void send_rr();
void send_iframe(std::uint8_t* frame, int n);
void link_reset();
