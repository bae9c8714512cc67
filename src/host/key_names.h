#pragma once
// BIOS key words (scan code in the high byte, character in the low byte) of a
// US PC keyboard, as int 16h function 0 returns them: for scenario key names,
// typed text and the window's keyboard.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/constants.h"

namespace host {

using ::KEY_ESC;
inline constexpr std::uint16_t KEY_ENTER = 0x1C0D;

// The key word for a character typed on a US keyboard, Shift included where
// the character needs it ('G' 0x2247, 'g' 0x2267, '!' 0x0221, ' ' 0x3920,
// '\n' Enter, '\t' Tab, '\b' Backspace). nullopt for a character no key types.
std::optional<std::uint16_t> key_word_for_char(char ch);

// The key word for a scenario key name: a single character (as above), a
// named key (Esc, Enter, Backspace, Tab, Space, Up, Down, Left, Right, PgUp,
// PgDn, Home, End, Ins, Del, F1..F12, Kp0..Kp9 and the other keypad keys;
// named keys are matched without regard to case) or a literal key word
// 0xNNNN. nullopt for anything else.
std::optional<std::uint16_t> key_word_for_name(std::string_view name);

// The character of the typing key with PC scan code `scan` (0x02..0x39), with
// or without Shift; 0 when `scan` is not a typing key.
char key_char(std::uint8_t scan, bool shift);

// The key word of the numeric keypad key with scan code `scan` (0x47..0x53,
// also 0x37 '*'): with NumLock its character, without it the cursor key.
// nullopt for the keypad 5 without NumLock (the BIOS drops it) and for other
// scan codes.
std::optional<std::uint16_t> keypad_key_word(std::uint8_t scan, bool num_lock);

// Function keys F1..F12 (n = 1..12); 0 for another n.
std::uint16_t function_key_word(int n);

}  // namespace host
