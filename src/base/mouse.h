#pragma once
// The mouse driver calls the program's screens share.
#include <cstdint>

// Resets the driver; the number of buttons, 0 when there is no driver.
std::uint16_t mouse_reset();
// Shows (1) or hides (anything else) the pointer.
void mouse_cursor(std::int16_t on);
void mouse_read(std::uint16_t& buttons, std::int16_t& x, std::int16_t& y);
