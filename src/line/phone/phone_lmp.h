#pragma once
// IrLMP PDUs and the IAS GetValueByClass query and answer, as the phone
// builds and reads them inside IrLAP I-frames.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "line/sir_codec.h"

namespace line::phone {

inline constexpr std::uint8_t kLmpControlBit = 0x80;  // first byte: control PDU
inline constexpr std::uint8_t kLmpConfirmBit = 0x80;  // opcode byte: the answer to a request
inline constexpr std::uint8_t kLmpConnect = 0x01;
inline constexpr std::uint8_t kLmpDisconnect = 0x02;
inline constexpr std::uint8_t kLmpReasonNoClient = 0x08;  // no LM-MUX client at that LSAP
inline constexpr std::uint8_t kIasLsap = 0x00;
inline constexpr std::uint8_t kLsapMax = 0x6F;        // highest LSAP a service may use

inline constexpr std::uint8_t kIasLastFrame = 0x80;
inline constexpr std::uint8_t kIasGetValueByClass = 0x04;
inline constexpr std::uint8_t kIasSuccess = 0x00;
inline constexpr std::uint8_t kIasNoSuchClass = 0x01;
inline constexpr std::uint8_t kIasNoSuchAttribute = 0x02;
inline constexpr std::uint8_t kIasInteger = 0x01;

struct LmpPdu {
  bool control = false;
  std::uint8_t dlsap = 0, slsap = 0;
  std::uint8_t opcode = 0;               // control PDUs only
  std::span<const std::uint8_t> rest;    // data PDU: the data; control PDU: bytes after the opcode
};

// Reads the IrLMP PDU of an I-frame's information field.
std::optional<LmpPdu> parse_lmp(std::span<const std::uint8_t> info, std::string& problem);

Bytes lmp_control(std::uint8_t dlsap, std::uint8_t slsap, std::uint8_t opcode, std::uint8_t parameter);
Bytes lmp_data(std::uint8_t dlsap, std::uint8_t slsap, std::span<const std::uint8_t> data);

// IAS GetValueByClass request: control byte, class name, attribute name.
Bytes ias_query(const std::string& class_name, const std::string& attribute);
struct IasQuery {
  std::string class_name, attribute;
};
std::optional<IasQuery> parse_ias_query(std::span<const std::uint8_t> data, std::string& problem);

// Answers: one integer value of object `object`, or a failure code.
Bytes ias_integer_answer(std::uint16_t object, std::uint32_t value);
Bytes ias_failure(std::uint8_t code);
// The integer of a GetValueByClass answer; nullopt with `problem` otherwise.
std::optional<std::uint32_t> parse_ias_integer_answer(std::span<const std::uint8_t> data, std::string& problem);

}  // namespace line::phone
