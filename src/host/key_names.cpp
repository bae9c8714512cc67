/*
 * Translates between characters, key names, scan codes and BIOS key words by linear search through
 * small constant tables. Names go through the single character, the hexadecimal word, the function
 * keys and the table of names, in that order; the first two hand a failure straight back, while a
 * function key that does not fit still reaches the table. The space bar, F-keys and keypad
 * operators are handled in code, not in the scan code tables. Nothing here keeps state between
 * calls.
 */
#include "host/key_names.h"

#include <array>
#include <cctype>
#include <charconv>
#include <string>

namespace host {
namespace {

// The typing keys of a US keyboard by scan code: the character without and
// with Shift.
struct TypingKey {
  std::uint8_t scan;
  char normal;
  // 0 where Shift leaves no character, as with Tab.
  char shifted;
};

// The size must match the rows: a spare row would be all zeros, and key_word_for_char(0) would
// then find it and return 0 instead of nullopt.
constexpr std::array<TypingKey, 51> kTypingKeys{{
    {0x01, 0x1B, 0x1B}, {0x02, '1', '!'},   {0x03, '2', '@'},   {0x04, '3', '#'},
    {0x05, '4', '$'},   {0x06, '5', '%'},   {0x07, '6', '^'},   {0x08, '7', '&'},
    {0x09, '8', '*'},   {0x0A, '9', '('},   {0x0B, '0', ')'},   {0x0C, '-', '_'},
    {0x0D, '=', '+'},   {0x0E, 0x08, 0x08}, {0x0F, 0x09, 0x00}, {0x10, 'q', 'Q'},
    {0x11, 'w', 'W'},   {0x12, 'e', 'E'},   {0x13, 'r', 'R'},   {0x14, 't', 'T'},
    {0x15, 'y', 'Y'},   {0x16, 'u', 'U'},   {0x17, 'i', 'I'},   {0x18, 'o', 'O'},
    {0x19, 'p', 'P'},   {0x1A, '[', '{'},   {0x1B, ']', '}'},   {0x1C, 0x0D, 0x0D},
    {0x1E, 'a', 'A'},   {0x1F, 's', 'S'},   {0x20, 'd', 'D'},   {0x21, 'f', 'F'},
    {0x22, 'g', 'G'},   {0x23, 'h', 'H'},   {0x24, 'j', 'J'},   {0x25, 'k', 'K'},
    {0x26, 'l', 'L'},   {0x27, ';', ':'},   {0x28, '\'', '"'},  {0x29, '`', '~'},
    {0x2B, '\\', '|'},  {0x2C, 'z', 'Z'},   {0x2D, 'x', 'X'},   {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},   {0x30, 'b', 'B'},   {0x31, 'n', 'N'},   {0x32, 'm', 'M'},
    {0x33, ',', '<'},   {0x34, '.', '>'},   {0x35, '/', '?'},
}};

// The numeric keypad: scan code, character with NumLock, key word without.
struct KeypadKey {
  std::uint8_t scan;
  char digit;
  // 0 marks a key that gives nothing without NumLock, here the 5.
  std::uint16_t cursor_word;
};

constexpr std::array<KeypadKey, 11> kKeypad{{
    {0x47, '7', 0x4700}, {0x48, '8', 0x4800}, {0x49, '9', 0x4900}, {0x4B, '4', 0x4B00},
    {0x4C, '5', 0x0000}, {0x4D, '6', 0x4D00}, {0x4F, '1', 0x4F00}, {0x50, '2', 0x5000},
    {0x51, '3', 0x5100}, {0x52, '0', 0x5200}, {0x53, '.', 0x5300},
}};

struct NamedKey {
  // In lower case, since the name looked up is lowered before it is compared.
  std::string_view name;
  std::uint16_t word;
};

constexpr std::array<NamedKey, 38> kNamedKeys{{
    {"esc", 0x011B},      {"escape", 0x011B},   {"enter", 0x1C0D},  {"return", 0x1C0D},
    {"backspace", 0x0E08}, {"tab", 0x0F09},     {"space", 0x3920},  {"up", 0x4800},
    {"down", 0x5000},     {"left", 0x4B00},     {"right", 0x4D00},  {"pgup", 0x4900},
    {"pageup", 0x4900},   {"pgdn", 0x5100},     {"pagedown", 0x5100}, {"home", 0x4700},
    {"end", 0x4F00},      {"ins", 0x5200},      {"insert", 0x5200}, {"del", 0x5300},
    {"delete", 0x5300},   {"kp0", 0x5230},      {"kp1", 0x4F31},    {"kp2", 0x5032},
    {"kp3", 0x5133},      {"kp4", 0x4B34},      {"kp5", 0x4C35},    {"kp6", 0x4D36},
    {"kp7", 0x4737},      {"kp8", 0x4838},      {"kp9", 0x4939},    {"kp.", 0x532E},
    {"kp+", 0x4E2B},      {"kp-", 0x4A2D},      {"kp*", 0x372A},    {"kp/", 0x352F},
    {"kpenter", 0x1C0D},  {"shift+tab", 0x0F00},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for a negative char, hence the cast to unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::uint16_t> key_word_for_char(char ch) {
  if (ch == ' ') return 0x3920;
  // The table holds Enter as 0x0D, so a newline needs its own case; both give the same word.
  if (ch == '\n') return KEY_ENTER;
  for (const TypingKey& key : kTypingKeys) {
    // The scan code goes to the high byte: 'Q' is found at 0x10 and becomes 0x1000 | 0x51 =
    // 0x1051. A digit finds the top row, as the keypad is not searched.
    std::uint16_t scan = static_cast<std::uint16_t>(key.scan << 8);
    if (key.normal == ch) return static_cast<std::uint16_t>(scan | static_cast<unsigned char>(ch));
    // Without the test for 0, a zero character would match the empty Shift place of Tab.
    if (key.shifted == ch && ch != 0)
      return static_cast<std::uint16_t>(scan | static_cast<unsigned char>(ch));
  }
  return std::nullopt;
}

std::optional<std::uint16_t> key_word_for_name(std::string_view name) {
  // Comes before the lowering, so case counts for one character: "a" is 0x1E61, "A" is 0x1E41.
  if (name.size() == 1) return key_word_for_char(name[0]);
  // Exactly four digits, so the value fits 16 bits. The end pointer must reach the end of the
  // name, or "0x12G4" would pass as 0x12.
  if (name.size() == 6 && (name.substr(0, 2) == "0x" || name.substr(0, 2) == "0X")) {
    unsigned value = 0;
    const char* first = name.data() + 2;
    const char* last = name.data() + name.size();
    auto [ptr, ec] = std::from_chars(first, last, value, 16);
    if (ec == std::errc() && ptr == last) return static_cast<std::uint16_t>(value);
    return std::nullopt;
  }
  std::string key = lower(name);
  if (key.size() >= 2 && key[0] == 'f') {
    int n = 0;
    auto [ptr, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), n);
    // "f01" is refused by its zero. "f13" parses, but function_key_word gives 0, and the search
    // goes on to the table, which has no such name.
    if (ec == std::errc() && ptr == key.data() + key.size() && key[1] != '0') {
      std::uint16_t word = function_key_word(n);
      if (word != 0) return word;
    }
  }
  for (const NamedKey& named : kNamedKeys)
    if (named.name == key) return named.word;
  return std::nullopt;
}

char key_char(std::uint8_t scan, bool shift) {
  if (scan == 0x39) return ' ';
  for (const TypingKey& key : kTypingKeys)
    if (key.scan == scan) return shift ? key.shifted : key.normal;
  return 0;
}

std::optional<std::uint16_t> keypad_key_word(std::uint8_t scan, bool num_lock) {
  // The keypad's *, - and + give the same word whatever NumLock says.
  if (scan == 0x37) return 0x372A;
  if (scan == 0x4A) return 0x4A2D;
  if (scan == 0x4E) return 0x4E2B;
  for (const KeypadKey& key : kKeypad) {
    if (key.scan != scan) continue;
    if (num_lock)
      return static_cast<std::uint16_t>(key.scan << 8 | static_cast<unsigned char>(key.digit));
    if (key.cursor_word == 0) return std::nullopt;
    return key.cursor_word;
  }
  return std::nullopt;
}

std::uint16_t function_key_word(int n) {
  // F1 is 0x3B00 and F10 0x4400. F11 and F12 do not continue that run, so they stand apart.
  if (n >= 1 && n <= 10) return static_cast<std::uint16_t>((0x3A + n) << 8);
  if (n == 11) return 0x8500;
  if (n == 12) return 0x8600;
  return 0;
}

}  // namespace host
