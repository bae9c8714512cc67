#pragma once
// The picture and network code packed into the three data frames.
#include <array>
#include <cstdint>

inline constexpr std::array<std::uint8_t, 2> ENVELOPE_TRAILER = {0xDB, 0xA5};

void build_data_frames();
std::array<std::uint8_t, 3> encode_network_code(std::int16_t mcc, std::int16_t mnc);
