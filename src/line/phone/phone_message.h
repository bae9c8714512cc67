#pragma once
// The smart messages the phone exchanges over infrared: the envelope
// (14 7F 00 12, length, 0C 0C, body, 00, DB A5), the user data header that
// names the application port, the operator's network code in packed BCD and
// the 72x14 OTA bitmap.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "line/phone_control.h"
#include "line/sir_codec.h"

namespace line::phone {

// Where an operator logo keeps its network code: layout A right after the
// user data header (ports 0x1582 and 0x1582), layout B after the OTA bitmap
// header (originator port 0x0000) followed by five unused bytes.
enum class LogoLayout { A, B };

inline constexpr std::array<std::uint8_t, 3> kEnvelopeMark{0x14, 0x7F, 0x00};
inline constexpr std::array<std::uint8_t, 4> kOtaHeader{0x00, 0x48, 0x0E, 0x01};  // 72 x 14, 1 bit
inline constexpr std::uint16_t kPortGroupGraphic = 0x1583;
inline constexpr std::uint16_t kPortOperatorLogo = 0x1582;
inline constexpr std::uint8_t kPortNameCard = 0xE2;
inline constexpr std::uint8_t kPortCalendar = 0xE4;

// 14 7F 00 12, the length of what follows up to the body's end (2 + body
// size, big-endian), 0C 0C, the body, 00, DB A5.
Bytes wrap_envelope(std::span<const std::uint8_t> body);

// A group graphic as the phones beam it: the envelope around the user data
// header 06 05 04 15 83 00 00, the OTA header, the 126 picture bytes in row
// form and 16 bytes of fill, 164 bytes in all.
Bytes group_graphic_message(const std::array<std::uint8_t, 126>& rows);

// A name card (port 0xE2) or calendar note (port 0xE4): the user data header
// 04 04 02 port 00, then the text; with `envelope` wrapped like a picture.
Bytes text_message(std::uint8_t port, const std::string& text, bool envelope);

// Packed BCD of GSM 04.08: d2 d1 | F d3 | m2 m1.
std::array<std::uint8_t, 3> encode_network_code(int mcc, int mnc);
// nullopt with `problem` set when a digit is not 0..9 or the filler nibble
// is not F.
std::optional<std::pair<int, int>> decode_network_code(std::span<const std::uint8_t> bytes, std::string& problem);

struct ReceivedMessage {
  std::optional<PhonePicture> picture;  // a group graphic or operator logo the phone keeps
  std::vector<std::string> errors;      // what was wrong with the message
  std::string summary;                  // what it was, for the log
};

// Reads a whole message as a phone that expects operator logos in `layout`.
ReceivedMessage decode_message(std::span<const std::uint8_t> message, LogoLayout layout);

}  // namespace line::phone
