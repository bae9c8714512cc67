// IrLMP PDUs and IAS queries of the phone.
#include "line/phone/phone_lmp.h"

#include <algorithm>
#include <cstdio>

namespace line::phone {

namespace {

std::string hex2(unsigned v) {
  // Two digits and the terminating zero fit because the mask drops everything above one byte.
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

}  // namespace

// Reads what lmp_control() and lmp_data() write: destination, source, then an opcode only if the
// control bit is set in the first byte. `problem` is written only on failure.
std::optional<LmpPdu> parse_lmp(std::span<const std::uint8_t> info, std::string& problem) {
  if (info.size() < 2) {
    problem = "I-frame of " + std::to_string(info.size()) + " bytes carries no IrLMP header";
    return std::nullopt;
  }
  LmpPdu pdu;
  pdu.control = (info[0] & kLmpControlBit) != 0;
  pdu.dlsap = info[0] & 0x7F;
  pdu.slsap = info[1] & 0x7F;
  if (info[1] & 0x80) {
    problem = "IrLMP source LSAP byte " + hex2(info[1]) + " sets the reserved bit";
    return std::nullopt;
  }
  if (pdu.control) {
    // A control PDU needs a third byte for its opcode; its parameters, if there are any, end up in
    // rest.
    if (info.size() < 3) {
      problem = "IrLMP control PDU without an opcode";
      return std::nullopt;
    }
    pdu.opcode = info[2];
    pdu.rest = info.subspan(3);
  } else {
    pdu.rest = info.subspan(2);
  }
  return pdu;
}

// The addresses are not masked here, so both must fit in seven bits: a higher bit in slsap is
// refused by parse_lmp().
Bytes lmp_control(std::uint8_t dlsap, std::uint8_t slsap, std::uint8_t opcode, std::uint8_t parameter) {
  return {static_cast<std::uint8_t>(kLmpControlBit | dlsap), slsap, opcode, parameter};
}

Bytes lmp_data(std::uint8_t dlsap, std::uint8_t slsap, std::span<const std::uint8_t> data) {
  Bytes out(2 + data.size());
  // The mask keeps a stray high bit out of the first byte. Empty data is allowed and gives the two
  // header bytes alone.
  out[0] = static_cast<std::uint8_t>(dlsap & 0x7F);
  out[1] = slsap;
  std::copy(data.begin(), data.end(), out.begin() + 2);
  return out;
}

// Each name follows its length in one byte, so neither may be longer than 255 bytes. "Device" and
// "DeviceName" give 1 + 1 + 6 + 1 + 10 = 19 bytes.
Bytes ias_query(const std::string& class_name, const std::string& attribute) {
  Bytes out{static_cast<std::uint8_t>(kIasLastFrame | kIasGetValueByClass)};
  out.push_back(static_cast<std::uint8_t>(class_name.size()));
  out.insert(out.end(), class_name.begin(), class_name.end());
  out.push_back(static_cast<std::uint8_t>(attribute.size()));
  out.insert(out.end(), attribute.begin(), attribute.end());
  return out;
}

std::optional<IasQuery> parse_ias_query(std::span<const std::uint8_t> d, std::string& problem) {
  if (d.empty()) {
    problem = "IAS frame is empty";
    return std::nullopt;
  }
  // The low six bits hold the operation; the flags above them are left out of the comparison.
  if ((d[0] & 0x3F) != kIasGetValueByClass) {
    problem = "IAS operation " + hex2(d[0] & 0x3F) + " is not GetValueByClass";
    return std::nullopt;
  }
  if ((d[0] & kIasLastFrame) == 0) {
    problem = "IAS query spread over several frames";
    return std::nullopt;
  }
  IasQuery q;
  std::size_t i = 1;
  for (std::string* field : {&q.class_name, &q.attribute}) {
    // The first test guards the read of d[i] in the second. In a frame of 5 bytes, a length of 4
    // at index 1 would need 6 and is refused.
    if (i >= d.size() || i + 1 + d[i] > d.size()) {
      problem = "IAS query names run past the frame";
      return std::nullopt;
    }
    field->assign(d.begin() + static_cast<std::ptrdiff_t>(i + 1),
                  d.begin() + static_cast<std::ptrdiff_t>(i + 1 + d[i]));
    // A length of zero is accepted: the name is empty and only the length byte is skipped.
    i += 1 + d[i];
  }
  if (i != d.size()) {
    problem = "IAS query has " + std::to_string(d.size() - i) + " bytes after the attribute name";
    return std::nullopt;
  }
  return q;
}

// Always 11 bytes and one object, numbers high byte first: a value of 5 ends in 00 00 00 05.
// parse_ias_integer_answer() expects the same layout.
Bytes ias_integer_answer(std::uint16_t object, std::uint32_t value) {
  return {static_cast<std::uint8_t>(kIasLastFrame | kIasGetValueByClass),
          kIasSuccess,
          0x00,
          0x01,
          static_cast<std::uint8_t>(object >> 8),
          static_cast<std::uint8_t>(object & 0xFF),
          kIasInteger,
          static_cast<std::uint8_t>(value >> 24),
          static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

Bytes ias_failure(std::uint8_t code) {
  return {static_cast<std::uint8_t>(kIasLastFrame | kIasGetValueByClass), code};
}

std::optional<std::uint32_t> parse_ias_integer_answer(std::span<const std::uint8_t> d, std::string& problem) {
  if (d.size() < 2) {
    problem = "IAS answer of " + std::to_string(d.size()) + " bytes is too short";
    return std::nullopt;
  }
  if (d[0] != (kIasLastFrame | kIasGetValueByClass)) {
    problem = "IAS answer control byte is " + hex2(d[0]) + ", not 84";
    return std::nullopt;
  }
  if (d[1] != kIasSuccess) {
    problem = "IAS answer reports failure " + hex2(d[1]);
    return std::nullopt;
  }
  // Checked only after the return code, because a failure answer has just two bytes and should be
  // reported as a failure, not as too short.
  if (d.size() < 11) {
    problem = "IAS answer of " + std::to_string(d.size()) + " bytes is too short for an integer";
    return std::nullopt;
  }
  const unsigned count = static_cast<unsigned>(d[2] << 8 | d[3]);
  if (count < 1) {
    problem = "IAS answer lists no object";
    return std::nullopt;
  }
  // Only the first object is looked at; its identifier in bytes 4 and 5 is not used.
  if (d[6] != kIasInteger) {
    problem = "IAS answer value type is " + hex2(d[6]) + ", not integer";
    return std::nullopt;
  }
  // With more than one object, further entries follow the first value, so the exact length is
  // required only for a single one.
  if (count == 1 && d.size() != 11) {
    problem = "IAS answer has " + std::to_string(d.size() - 11) + " bytes after its value";
    return std::nullopt;
  }
  // Each byte is widened before its shift, so a top byte of 0x80 or more doesn't run into the sign
  // bit of an int.
  return static_cast<std::uint32_t>(d[7]) << 24 | static_cast<std::uint32_t>(d[8]) << 16 |
         static_cast<std::uint32_t>(d[9]) << 8 | d[10];
}

}  // namespace line::phone
