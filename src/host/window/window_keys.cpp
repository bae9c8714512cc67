// The window's keyboard: SDL keys to the BIOS key words a PC keyboard gives.
#include <array>
#include <utility>

#include "host/key_names.h"
#include "host/window/window.h"

namespace host {
namespace {

// SDL's scan codes of the typing keys (other than letters) and the PC's.
constexpr std::array<std::pair<SDL_Scancode, std::uint8_t>, 26> kTypingKeys{{
    {SDL_SCANCODE_ESCAPE, 0x01},     {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},          {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},          {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},          {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},          {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},          {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},     {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},        {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_SEMICOLON, 0x27},  {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},      {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_SPACE, 0x39},      {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_COMMA, 0x33},      {SDL_SCANCODE_PERIOD, 0x34},
}};

// The grey cursor keys, as int 16h function 0 reports them.
constexpr std::array<std::pair<SDL_Scancode, std::uint16_t>, 10> kCursorKeys{{
    {SDL_SCANCODE_UP, 0x4800},     {SDL_SCANCODE_DOWN, 0x5000},
    {SDL_SCANCODE_LEFT, 0x4B00},   {SDL_SCANCODE_RIGHT, 0x4D00},
    {SDL_SCANCODE_PAGEUP, 0x4900}, {SDL_SCANCODE_PAGEDOWN, 0x5100},
    {SDL_SCANCODE_HOME, 0x4700},   {SDL_SCANCODE_END, 0x4F00},
    {SDL_SCANCODE_INSERT, 0x5200}, {SDL_SCANCODE_DELETE, 0x5300},
}};

// The numeric keypad's keys and their PC scan codes.
constexpr std::array<std::pair<SDL_Scancode, std::uint8_t>, 11> kKeypadKeys{{
    {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
}};

// Packs the PC scan code into the high byte and the character into the low one: scan 0x1E with 'a'
// (0x61) gives 0x1E61. The cast to unsigned char keeps a character above 0x7F from sign-extending
// over the scan code.
std::uint16_t word(std::uint8_t scan, char ch) {
  return static_cast<std::uint16_t>(scan << 8 | static_cast<unsigned char>(ch));
}

std::optional<std::uint16_t> function_key(int n, bool shift, bool ctrl, bool alt) {
  // F1..F10 with Shift, Ctrl, Alt: 0x54.., 0x5E.., 0x68..; F11/F12: 0x85..0x8C.
  if (n <= 10) {
    // When several modifiers are held, Alt wins over Ctrl and Ctrl over Shift. Ctrl+F3 gives 0x5E
    // + 3 - 1 = 0x60, so the word is 0x6000 with a zero character byte.
    int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return static_cast<std::uint16_t>((base + n - 1) << 8);
  }
  // Here each modifier has just two codes, counted from F11: Shift+F12 is 0x87 + 12 - 11 = 0x88,
  // so 0x8800.
  int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
  return static_cast<std::uint16_t>((base + n - 11) << 8);
}

}  // namespace

// Keys with fixed words return first; the rest are reduced to a PC scan code, from which the
// modifiers then choose the word.
std::optional<std::uint16_t> bios_key_word(const SDL_Keysym& key) {
  bool shift = (key.mod & KMOD_SHIFT) != 0;
  bool ctrl = (key.mod & KMOD_CTRL) != 0;
  bool alt = (key.mod & KMOD_ALT) != 0;
  bool caps = (key.mod & KMOD_CAPS) != 0;
  bool num = (key.mod & KMOD_NUM) != 0;
  SDL_Scancode sc = key.scancode;

  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
    return function_key(sc - SDL_SCANCODE_F1 + 1, shift, ctrl, alt);
  // Modifiers are ignored here, so Ctrl+Left gives the same word as Left.
  for (auto [sdl, bios] : kCursorKeys)
    if (sdl == sc) return bios;
  for (auto [sdl, scan] : kKeypadKeys)
    if (sdl == sc) return keypad_key_word(scan, num);
  switch (sc) {
    case SDL_SCANCODE_KP_ENTER: return ctrl ? 0x1C0A : KEY_ENTER;
    case SDL_SCANCODE_KP_DIVIDE: return 0x352F;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x372A;
    case SDL_SCANCODE_KP_MINUS: return 0x4A2D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E2B;
    default: break;
  }

  // Letters follow the host's layout, the other typing keys their position.
  char letter = 0;
  // On a French layout the key in the US Q position reports 'a' and so counts as A. The position
  // decides only when the layout yields no Latin letter, as a Cyrillic one does.
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
    letter = static_cast<char>(key.sym);
  } else if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
    letter = static_cast<char>('a' + (sc - SDL_SCANCODE_A));
  }
  std::uint8_t scan = 0;
  if (letter != 0) {
    // The result is dereferenced untested, so key_word_for_char must know every letter from a to
    // z.
    scan = static_cast<std::uint8_t>(*key_word_for_char(letter) >> 8);
  } else {
    for (auto [sdl, pc_scan] : kTypingKeys)
      if (sdl == sc) scan = pc_scan;
  }
  // No typing key has scan code 0, so 0 means nothing matched.
  if (scan == 0) return std::nullopt;

  if (alt) return static_cast<std::uint16_t>(scan << 8);
  if (ctrl) {
    // Keeping the low five bits makes the control character: 'c' (0x63) becomes 0x03.
    if (letter != 0) return word(scan, static_cast<char>(letter & 0x1F));
    if (scan == 0x1C) return 0x1C0A;
    if (scan == 0x0E) return 0x0E7F;
    if (scan == 0x01) return KEY_ESC;
    return std::nullopt;
  }
  // Must come before the general case, which would look up a character for Tab; Shift+Tab carries
  // none.
  if (scan == 0x0F && shift) return 0x0F00;
  // Caps Lock inverts Shift for letters only: with both on, A gives 'a', while the 1 key still
  // follows Shift alone.
  bool upper = letter != 0 ? shift != caps : shift;
  return word(scan, key_char(scan, upper));
}

}  // namespace host
