// Smart messages: envelope, user data header, network code, OTA bitmap.
#include "line/phone/phone_message.h"

#include <algorithm>
#include <cstdio>

namespace line::phone {

namespace {

// Builds and reads smart messages in layers. On the way out, a body starting with a user data
// header is put together and, unless a bare text is asked for, handed to wrap_envelope. On the way
// in, decode_message peels the same layers in turn: open_envelope finds the body, read_ports tells
// where its header ends and which port it is for, and the port decides how the rest is read. The
// steps share one list of errors, and a faulty envelope is noted there without ending the
// decoding, whereas a header without usable ports ends it.
constexpr std::uint8_t kEnvelopeFixed = 0x12;
constexpr std::array<std::uint8_t, 2> kEnvelopeBodyMark{0x0C, 0x0C};
constexpr std::array<std::uint8_t, 3> kEnvelopeEnd{0x00, 0xDB, 0xA5};
// Three mark bytes, the fixed byte, two length bytes and 0C 0C.
constexpr std::size_t kEnvelopeHeader = 8;
// 72 x 14 pixels at one bit each: 1008 bits, or 126 bytes.
constexpr std::size_t kPictureBytes = 126;
constexpr std::size_t kGroupGraphicFill = 16;
constexpr std::size_t kLayoutBGap = 5;

constexpr std::uint8_t kIePorts16 = 0x05;
constexpr std::uint8_t kIePorts8 = 0x04;

// Four upper-case hex digits. For a single byte the callers drop the two leading zeros with
// substr(2), so the width must stay at four.
std::string hex4(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", v & 0xFFFF);
  return text;
}

bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// The body inside the envelope. Problems with the envelope are reported;
// what can be found of the body is still returned.
std::span<const std::uint8_t> open_envelope(std::span<const std::uint8_t> m, std::vector<std::string>& errors) {
  // Without the mark the whole message is taken as the body, so a text built without an envelope
  // can still be read, though with this error noted.
  if (m.size() < kEnvelopeMark.size() || !same(m.first(kEnvelopeMark.size()), kEnvelopeMark)) {
    errors.push_back("message does not begin with the envelope 14 7F 00");
    return m;
  }
  // At least 11 bytes from here on, which the fixed offsets 3 to 7 and the look at the last three
  // bytes below rely on.
  if (m.size() < kEnvelopeHeader + kEnvelopeEnd.size()) {
    errors.push_back("envelope of " + std::to_string(m.size()) + " bytes is too short");
    return {};
  }
  if (m[3] != kEnvelopeFixed) errors.push_back("envelope byte 3 is " + hex4(m[3]).substr(2) + ", not 12");
  // Counted from byte 6, so it includes 0C 0C. A group graphic has a body of 153 bytes and a
  // length of 155 (00 9B): the body ends at 6 + 155 = 161, and three closing bytes make 164.
  const std::size_t length = static_cast<std::size_t>(m[4] << 8 | m[5]);
  if (!same(m.subspan(6, 2), kEnvelopeBodyMark)) errors.push_back("envelope bytes 6-7 are not 0C 0C");
  const std::size_t declared_end = 6 + length;  // first byte after the body
  std::size_t body_end = declared_end;
  if (length < 2 || declared_end + kEnvelopeEnd.size() != m.size()) {
    errors.push_back("envelope length " + std::to_string(length) + " does not fit a message of " +
                     std::to_string(m.size()) + " bytes");
    // When the length can't be believed, the message's real size decides: all but the last three
    // bytes, whether or not these are the proper end.
    body_end = m.size() - kEnvelopeEnd.size();
  }
  if (body_end < kEnvelopeHeader) body_end = kEnvelopeHeader;
  if (!same(m.subspan(m.size() - kEnvelopeEnd.size()), kEnvelopeEnd)) {
    errors.push_back("envelope does not end with 00 DB A5");
  }
  return m.subspan(kEnvelopeHeader, body_end - kEnvelopeHeader);
}

struct Ports {
  bool wide = false;  // 16-bit ports
  std::uint16_t destination = 0, originator = 0;
};

// The application ports of the user data header at the start of `body`;
// `header_end` is set to the first byte after the header.
std::optional<Ports> read_ports(std::span<const std::uint8_t> body, std::size_t& header_end,
                                std::vector<std::string>& errors) {
  if (body.empty()) {
    errors.push_back("message has no body");
    return std::nullopt;
  }
  // The length byte doesn't count itself, hence the 1 added to it here and for header_end.
  const std::size_t length = body[0];
  if (1 + length > body.size()) {
    errors.push_back("user data header of " + std::to_string(length) + " bytes runs past the message");
    return std::nullopt;
  }
  header_end = 1 + length;
  std::optional<Ports> ports;
  std::size_t i = 1;
  // Elements are id, length, value. In 06 05 04 15 83 00 00 the header ends at 7, and the one
  // element takes i from 1 to 1 + 2 + 4 = 7. Elements with another id or an unexpected length are
  // stepped over, and a later port element replaces an earlier one.
  while (i + 2 <= header_end) {
    const std::uint8_t id = body[i];
    const std::size_t len = body[i + 1];
    if (i + 2 + len > header_end) {
      errors.push_back("user data header element " + hex4(id).substr(2) + " runs past the header");
      return std::nullopt;
    }
    const auto value = body.subspan(i + 2, len);
    if (id == kIePorts16 && len == 4) {
      ports = Ports{true, static_cast<std::uint16_t>(value[0] << 8 | value[1]),
                    static_cast<std::uint16_t>(value[2] << 8 | value[3])};
    } else if (id == kIePorts8 && len == 2) {
      ports = Ports{false, value[0], value[1]};
    }
    i += 2 + len;
  }
  // One byte left over can't hold an id and a length. It is reported, but ports found before it
  // still count.
  if (i != header_end) errors.push_back("user data header has a stray byte");
  if (!ports) errors.push_back("user data header names no application port");
  return ports;
}

bool check_ota_header(std::span<const std::uint8_t> body, std::size_t at, std::vector<std::string>& errors) {
  if (at + kOtaHeader.size() > body.size()) {
    errors.push_back("message ends before the OTA bitmap header");
    return false;
  }
  if (!same(body.subspan(at, kOtaHeader.size()), kOtaHeader)) {
    errors.push_back("OTA bitmap header is not 00 48 0E 01 (72x14, one bit per pixel)");
    return false;
  }
  return true;
}

bool take_picture(std::span<const std::uint8_t> body, std::size_t at, PhonePicture& picture,
                  std::vector<std::string>& errors) {
  // Fill or other bytes after the picture are allowed. On failure `picture` is left as it was.
  if (at + kPictureBytes > body.size()) {
    // `at` may lie past the end of the body; std::min then makes the count 0 instead of letting
    // the unsigned subtraction wrap.
    errors.push_back("message ends inside the picture (" + std::to_string(body.size() - std::min(at, body.size())) +
                     " of 126 bytes)");
    return false;
  }
  std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at), kPictureBytes, picture.rows.begin());
  return true;
}

}  // namespace

Bytes wrap_envelope(std::span<const std::uint8_t> body) {
  const std::size_t length = body.size() + kEnvelopeBodyMark.size();
  Bytes out(kEnvelopeMark.begin(), kEnvelopeMark.end());
  out.push_back(kEnvelopeFixed);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length & 0xFF));
  out.insert(out.end(), kEnvelopeBodyMark.begin(), kEnvelopeBodyMark.end());
  out.insert(out.end(), body.begin(), body.end());
  out.insert(out.end(), kEnvelopeEnd.begin(), kEnvelopeEnd.end());
  return out;
}

Bytes group_graphic_message(const std::array<std::uint8_t, 126>& rows) {
  // 06 counts the six bytes after it: the element's id, its length 04, the destination port and
  // the originator port 0000, both high byte first.
  Bytes body{0x06, kIePorts16, 0x04, kPortGroupGraphic >> 8, kPortGroupGraphic & 0xFF, 0x00, 0x00};
  body.insert(body.end(), kOtaHeader.begin(), kOtaHeader.end());
  body.insert(body.end(), rows.begin(), rows.end());
  body.insert(body.end(), kGroupGraphicFill, 0x00);
  return wrap_envelope(body);
}

// The element carries 8-bit ports, destination first and originator 0, which is how decode_message
// tells a text from a picture.
Bytes text_message(std::uint8_t port, const std::string& text, bool envelope) {
  Bytes body{0x04, kIePorts8, 0x02, port, 0x00};
  body.insert(body.end(), text.begin(), text.end());
  return envelope ? wrap_envelope(body) : body;
}

// The digits of each number go low nibble first: 262 and 7 give 62 F2 70. Only the last two digits
// of `mnc` are kept, as the F takes the place of a third.
std::array<std::uint8_t, 3> encode_network_code(int mcc, int mnc) {
  const int d1 = mcc / 100 % 10, d2 = mcc / 10 % 10, d3 = mcc % 10;
  const int m1 = mnc / 10 % 10, m2 = mnc % 10;
  return {static_cast<std::uint8_t>(d2 << 4 | d1), static_cast<std::uint8_t>(0xF0 | d3),
          static_cast<std::uint8_t>(m2 << 4 | m1)};
}

std::optional<std::pair<int, int>> decode_network_code(std::span<const std::uint8_t> b, std::string& problem) {
  if (b.size() < 3) {
    problem = "network code cut short";
    return std::nullopt;
  }
  const int d1 = b[0] & 0x0F, d2 = b[0] >> 4, d3 = b[1] & 0x0F, filler = b[1] >> 4;
  const int m1 = b[2] & 0x0F, m2 = b[2] >> 4;
  char text[64];
  std::snprintf(text, sizeof text, "%02X %02X %02X", b[0], b[1], b[2]);
  // Digits are checked before the filler, so a code with both faults is reported for its digit.
  if (d1 > 9 || d2 > 9 || d3 > 9 || m1 > 9 || m2 > 9) {
    problem = std::string("network code ") + text + " has a digit that is not 0-9";
    return std::nullopt;
  }
  if (filler != 0xF) {
    problem = std::string("network code ") + text + " lacks the F filler of a two-digit network number";
    return std::nullopt;
  }
  return std::pair{d1 * 100 + d2 * 10 + d3, m1 * 10 + m2};
}

// `picture` is set only once header, ports, bitmap header and, for a logo, layout and network code
// have passed. Errors can stand beside it, for example for a wrong envelope end, so a caller that
// wants a faultless message must look at both.
ReceivedMessage decode_message(std::span<const std::uint8_t> message, LogoLayout layout) {
  ReceivedMessage r;
  const auto body = open_envelope(message, r.errors);
  std::size_t at = 0;
  const auto ports = read_ports(body, at, r.errors);
  if (!ports) {
    r.summary = "unreadable message";
    return r;
  }
  // The text itself is not decoded, only counted. read_ports has made sure that `at` is no further
  // than the body's end, so the difference can't go below zero.
  if (!ports->wide) {
    r.summary = "message for port " + hex4(ports->destination).substr(2) + " (" +
                std::to_string(body.size() - at) + " bytes of text)";
    return r;
  }
  PhonePicture picture;
  if (ports->destination == kPortGroupGraphic) {
    r.summary = "group graphic";
    if (check_ota_header(body, at, r.errors) && take_picture(body, at + kOtaHeader.size(), picture, r.errors)) {
      r.picture = picture;
    }
    return r;
  }
  if (ports->destination != kPortOperatorLogo) {
    r.summary = "message for port " + hex4(ports->destination);
    r.errors.push_back("this phone takes no message for port " + hex4(ports->destination));
    return r;
  }
  // The layout is told by the message's originator port, not by what the phone expects; the two
  // are compared afterwards.
  LogoLayout got;
  if (ports->originator == kPortOperatorLogo) {
    got = LogoLayout::A;
  } else if (ports->originator == 0x0000) {
    got = LogoLayout::B;
  } else {
    r.summary = "operator logo";
    r.errors.push_back("operator logo with originator port " + hex4(ports->originator));
    return r;
  }
  const char* got_name = got == LogoLayout::A ? "A" : "B";
  r.summary = std::string("operator logo, layout ") + got_name;
  if (got != layout) {
    r.errors.push_back(std::string("operator logo in layout ") + got_name + ", but this phone reads layout " +
                       (layout == LogoLayout::A ? "A" : "B"));
    return r;
  }
  // With the 7-byte header of 16-bit ports `at` is 7. Layout A then has the code at 7, the OTA
  // header at 10 and the picture at 14; layout B has the OTA header at 7, the code at 11 and the
  // picture at 11 + 3 + 5 = 19.
  std::size_t code_at = 0, picture_at = 0;
  bool ota_ok = false;
  if (got == LogoLayout::A) {
    code_at = at;
    ota_ok = check_ota_header(body, at + 3, r.errors);
    picture_at = at + 3 + kOtaHeader.size();
  } else {
    ota_ok = check_ota_header(body, at, r.errors);
    code_at = at + kOtaHeader.size();
    picture_at = code_at + 3 + kLayoutBGap;
  }
  // Needed before subspan below, which must not reach past the body. A bad OTA header hasn't
  // returned yet, so both problems can be listed.
  if (code_at + 3 > body.size()) {
    r.errors.push_back("message ends before the network code");
    return r;
  }
  std::string problem;
  const auto code = decode_network_code(body.subspan(code_at, 3), problem);
  if (!code) r.errors.push_back(problem);
  // The picture is tried last, and only if the bitmap header and the code were good.
  if (!ota_ok || !code || !take_picture(body, picture_at, picture, r.errors)) return r;
  picture.operator_logo = true;
  picture.mcc = code->first;
  picture.mnc = code->second;
  // The network number is padded to two digits, so 262 and 7 read 262-07.
  r.summary += " for " + std::to_string(picture.mcc) + "-" + (picture.mnc < 10 ? "0" : "") + std::to_string(picture.mnc);
  r.picture = picture;
  return r;
}

}  // namespace line::phone
