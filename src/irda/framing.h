#pragma once
// SIR framing: escaping and sending whole frames, de-framing received bytes.
#include <cstdint>

inline constexpr std::uint8_t BOF = 0xC0;
inline constexpr std::uint8_t EOF_BYTE = 0xC1;  // the end-of-frame flag (EOF is a C macro)
inline constexpr std::uint8_t CE = 0x7D;
inline constexpr int SEND_BUFFER_SIZE = 256;

void sir_send(const std::uint8_t* frame, int n);
void deframe_byte(std::uint8_t b);
