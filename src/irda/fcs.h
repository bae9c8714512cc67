#pragma once
// The 16-bit frame check sequence of SIR framing (the FCS-16 of HDLC-like
// framing, reflected polynomial 0x8408), by table.
#include <array>
#include <cstdint>

inline constexpr std::uint16_t FCS_INIT = 0xFFFF;
inline constexpr std::uint16_t FCS_GOOD = 0xF0B8;
extern const std::array<std::uint16_t, 256> FCS_TABLE;

std::uint16_t fcs16(std::uint16_t reg, const std::uint8_t* bytes, std::uint16_t count);
// Completes an outgoing frame: the complemented FCS of frame[first .. first +
// count - 1], stored low byte first at frame[first + count].
void store_fcs(std::uint8_t* frame, int first, int count);
