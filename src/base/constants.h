#pragma once
// The facts several subsystems of the program share: the BIOS tick rate, the
// link time-out, the idle line status, ESC's key word and the status text of
// a link that failed.
#include <cstdint>

inline constexpr double TICKS_PER_SECOND = 18.2;
inline constexpr double LINK_TIMEOUT_SECONDS = 5.0;
inline constexpr std::uint8_t LSR_IDLE = 0x60;
inline constexpr std::uint16_t KEY_ESC = 0x011B;
// The status line after a link that timed out before it was done.
inline constexpr char LINK_FAIL_TEXT[] = " Fail, Please try again later.        ";
