// IrLAP frames of the phone: control bytes, discovery, connection parameters.
#include "line/phone/phone_frames.h"

#include <algorithm>
#include <cstdio>

namespace line::phone {

namespace {

constexpr std::uint8_t kParamBaud = 0x01;
constexpr std::uint8_t kParamMaxTurn = 0x82;
constexpr std::uint8_t kParamDataSize = 0x83;
constexpr std::uint8_t kParamWindow = 0x84;
constexpr std::uint8_t kParamExtraBofs = 0x85;
constexpr std::uint8_t kParamMinTurn = 0x86;
constexpr std::uint8_t kParamDisconnect = 0x08;

// In each table the index is the bit number in the parameter. The entries run so that the highest
// bit stands for the fastest speed, the largest size, the fewest BOFs, the shortest turnaround or
// the longest disconnect time, which is why negotiate() picks with top_bit().
constexpr std::array<std::uint32_t, 9> kBaudValues{2400, 9600, 19200, 38400, 57600, 115200, 576000, 1152000, 4000000};
constexpr std::array<pc::Nanos, 4> kMaxTurnValues{500 * pc::kMillisecond, 250 * pc::kMillisecond,
                                                  100 * pc::kMillisecond, 50 * pc::kMillisecond};
constexpr std::array<int, 6> kDataSizeValues{64, 128, 256, 512, 1024, 2048};
constexpr std::array<int, 8> kExtraBofValues{48, 24, 12, 5, 3, 2, 1, 0};
constexpr std::array<pc::Nanos, 8> kMinTurnValues{10'000 * pc::kMicrosecond, 5'000 * pc::kMicrosecond,
                                                  1'000 * pc::kMicrosecond, 500 * pc::kMicrosecond,
                                                  100 * pc::kMicrosecond,   50 * pc::kMicrosecond,
                                                  10 * pc::kMicrosecond,    0};
constexpr std::array<int, 8> kDisconnectSeconds{3, 8, 12, 16, 20, 25, 30, 40};

// Index of the highest set bit, -1 for none.
int top_bit(unsigned bits) {
  int index = -1;
  for (int i = 0; bits != 0; ++i, bits >>= 1) {
    if (bits & 1) index = i;
  }
  return index;
}

std::string hex_byte(unsigned b) {
  // The mask keeps the text at two digits whatever is passed in.
  char text[8];
  std::snprintf(text, sizeof text, "%02X", b & 0xFF);
  return text;
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

// The lowest bits choose the layout: 0 is an I-frame, 01 a supervisory frame, 11 a U-frame. 0x74
// is 011 1 010 0 in binary: nr 3, P/F set, ns 2, kind I.
Control decode_control(std::uint8_t c) {
  Control ctl;
  ctl.pf = (c & kPf) != 0;
  ctl.nr = c >> 5;
  if ((c & 1) == 0) {
    ctl.kind = FrameKind::I;
    ctl.ns = (c >> 1) & 7;
  } else if ((c & 3) == 1) {
    // Bits 2 and 3 index this table, so its order is fixed by the protocol. 0x31 gives index 0,
    // RR, with nr 1.
    static constexpr std::array<FrameKind, 4> kinds{FrameKind::RR, FrameKind::RNR, FrameKind::REJ, FrameKind::SREJ};
    ctl.kind = kinds[(c >> 2) & 3];
  } else {
    ctl.kind = FrameKind::U;
    // In a U-frame the top three bits belong to the command and are no sequence number, so the
    // value taken above is discarded. 0x93 becomes u = 0x83, which is kSnrm, with pf set.
    ctl.nr = 0;
    ctl.u = static_cast<std::uint8_t>(c & ~kPf);
  }
  return ctl;
}

// The masks wrap the counters modulo 8. ns 2 and nr 3 give 0x60 | 0x10 | 0x04 = 0x74, which
// decode_control() splits back into the same numbers.
std::uint8_t i_control(int ns, int nr) {
  return static_cast<std::uint8_t>(((nr & 7) << 5) | kPf | ((ns & 7) << 1));
}

std::uint8_t rr_control(int nr) { return static_cast<std::uint8_t>(((nr & 7) << 5) | kPf | 0x01); }

// ---- discovery --------------------------------------------------------------

int discovery_slot_count(std::uint8_t flags) {
  static constexpr std::array<int, 4> counts{1, 6, 8, 16};
  // Only the two low bits count, so the index stays within the table whatever the other bits hold.
  return counts[flags & 3];
}

std::uint8_t discovery_flags(int slots) {
  switch (slots) {
    case 1: return 0x00;
    case 8: return 0x02;
    case 16: return 0x03;
    default: return 0x01;
  }
}

// A returned Xid doesn't mean that all was well: with bad discovery information both the result
// and `problem` are set. `problem` is left as it was when nothing is wrong, so the caller should
// pass it in empty.
std::optional<Xid> parse_xid(std::span<const std::uint8_t> body, std::string& problem) {
  // address, control, format, source 4, destination 4, flags, slot, version
  if (body.size() < 14) {
    problem = "XID frame of " + std::to_string(body.size()) + " bytes is too short";
    return std::nullopt;
  }
  Xid xid;
  xid.format = body[2];
  std::copy_n(body.begin() + 3, 4, xid.source.begin());
  std::copy_n(body.begin() + 7, 4, xid.destination.begin());
  xid.flags = body[11];
  xid.slot = body[12];
  xid.version = body[13];
  // Exactly 14 bytes is a complete frame without discovery information, and info stays unset.
  if (body.size() > 14) {
    DiscoveryInfo info;
    std::size_t i = 14;
    // Bit 7 of a hint byte says that another follows. For 82 24 both are taken and the loop stops
    // with i at 16, on the character set byte.
    while (i < body.size()) {
      info.hints.push_back(body[i]);
      if ((body[i++] & 0x80) == 0) break;
    }
    // A character set byte must follow the hints. When it is missing, the hints read so far are
    // still handed back in info.
    if (i >= body.size() || (info.hints.back() & 0x80) != 0) {
      problem = "discovery information ends inside its hint bytes";
    } else {
      info.charset = body[i++];
      // The nickname may end with the body instead of a zero byte; whatever follows a zero byte is
      // ignored.
      for (; i < body.size() && body[i] != 0; ++i) info.nickname.push_back(static_cast<char>(body[i]));
    }
    xid.info = info;
  }
  return xid;
}

// Writes the layout that parse_xid() reads, 14 bytes before the discovery information. Hints go
// out as given, so all but the last must carry bit 7 for the character set to be found again.
Bytes build_xid(std::uint8_t address, std::uint8_t control, const Xid& xid) {
  Bytes out{address, control, xid.format};
  append(out, xid.source);
  append(out, xid.destination);
  out.push_back(xid.flags);
  out.push_back(xid.slot);
  out.push_back(xid.version);
  if (xid.info) {
    append(out, xid.info->hints);
    out.push_back(xid.info->charset);
    for (char ch : xid.info->nickname) out.push_back(static_cast<std::uint8_t>(ch));
    out.push_back(0x00);  // the phones end the nickname with a zero byte
  }
  return out;
}

// ---- connection parameters -------------------------------------------------

Bytes encode_params(const LinkParams& p) {
  Bytes out;
  // The second byte is needed only for bits above 7, such as bit 8 for 4000000 bit/s. 0x3F is sent
  // as 01 01 3F, 0x13F as 01 02 3F 01, low byte first. The whole list is thus 21 or 22 bytes long.
  if (p.baud > 0xFF) {
    out.insert(out.end(), {kParamBaud, 2, static_cast<std::uint8_t>(p.baud & 0xFF),
                           static_cast<std::uint8_t>(p.baud >> 8)});
  } else {
    out.insert(out.end(), {kParamBaud, 1, static_cast<std::uint8_t>(p.baud)});
  }
  out.insert(out.end(), {kParamMaxTurn, 1, p.max_turn, kParamDataSize, 1, p.data_size, kParamWindow, 1,
                         p.window, kParamExtraBofs, 1, p.extra_bofs, kParamMinTurn, 1, p.min_turn,
                         kParamDisconnect, 1, p.disconnect});
  return out;
}

// Keeps going after most errors, so one call can report several. A parameter that is missing or
// has a wrong length leaves its field at 0, which negotiate() takes as nothing offered.
LinkParams parse_params(std::span<const std::uint8_t> bytes, std::vector<std::string>& problems) {
  LinkParams p;
  unsigned seen = 0;  // bit per parameter, in the order of `order`
  static constexpr std::array<std::uint8_t, 7> order{kParamBaud,      kParamMaxTurn, kParamDataSize,
                                                     kParamWindow,    kParamExtraBofs, kParamMinTurn,
                                                     kParamDisconnect};
  static constexpr std::array<const char*, 7> names{"baud rate",        "maximum turnaround time",
                                                    "data size",        "window size",
                                                    "additional BOFs",  "minimum turnaround time",
                                                    "link disconnect time"};
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Without a length the start of the next parameter is unknown, so reading ends here, as it
    // does for a value that runs past the end.
    if (i + 2 > bytes.size()) {
      problems.push_back("parameter " + hex_byte(bytes[i]) + " has no length byte");
      break;
    }
    const std::uint8_t pi = bytes[i];
    const std::size_t pl = bytes[i + 1];
    if (i + 2 + pl > bytes.size()) {
      problems.push_back("parameter " + hex_byte(pi) + " runs past the end of the frame");
      break;
    }
    const auto value = bytes.subspan(i + 2, pl);
    // Moves on before the checks below, so that each `continue` lands on the next parameter
    // instead of repeating this one.
    i += 2 + pl;
    const auto* where = std::find(order.begin(), order.end(), pi);
    if (where == order.end()) {
      problems.push_back("unknown parameter " + hex_byte(pi));
      continue;
    }
    const auto index = static_cast<std::size_t>(where - order.begin());
    // The first occurrence counts; the value of a repeat is ignored.
    if (seen & (1u << index)) {
      problems.push_back(std::string(names[index]) + " given twice");
      continue;
    }
    // Marked before the length is checked, so a parameter with a bad length is not reported as
    // missing too.
    seen |= 1u << index;
    const std::size_t max_length = pi == kParamBaud ? 2 : 1;
    if (pl < 1 || pl > max_length) {
      problems.push_back(std::string(names[index]) + " has length " + std::to_string(pl));
      continue;
    }
    const std::uint8_t v = value[0];
    // A two-byte baud rate of 00 01 has a zero low byte but still offers bit 8, so it is no empty
    // offer. An empty value is reported and then stored all the same.
    if (v == 0 && !(pi == kParamBaud && pl == 2 && value[1] != 0)) {
      problems.push_back(std::string(names[index]) + " offers no value");
    }
    switch (pi) {
      case kParamBaud:
        // Low byte first: 3F 01 becomes 0x13F.
        p.baud = static_cast<std::uint16_t>(v | (pl == 2 ? value[1] << 8 : 0));
        if ((p.baud & 0x02) == 0) problems.push_back("baud rate leaves out 9600 bit/s");
        break;
      case kParamMaxTurn: p.max_turn = v; break;
      case kParamDataSize:
        p.data_size = v;
        // Six sizes are defined, in bits 0 to 5. The reserved bits stay in the field, and
        // negotiate() masks them out.
        if (v & 0xC0) problems.push_back("data size sets reserved bits");
        break;
      case kParamWindow:
        p.window = v;
        if (v & 0x80) problems.push_back("window size sets a reserved bit");
        break;
      case kParamExtraBofs: p.extra_bofs = v; break;
      case kParamMinTurn: p.min_turn = v; break;
      case kParamDisconnect: p.disconnect = v; break;
      default: break;
    }
    // Only bits 0 to 3 have a meaning here; negotiate() ignores the others.
    if (pi == kParamMaxTurn && (v & 0xF0)) problems.push_back("maximum turnaround time sets reserved bits");
  }
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!(seen & (1u << k))) problems.push_back(std::string(names[k]) + " missing");
  }
  return p;
}

// Speed and disconnect time must suit both sides, so they come from the bits that both offer. The
// other settings come from the peer's offer alone, as they limit what this station may send to it.
std::optional<LinkSettings> negotiate(const LinkParams& own, const LinkParams& peer, std::string& problem) {
  LinkSettings s;
  const unsigned baud = own.baud & peer.baud;
  // With 0x3F on this side and 0x22 from the peer, 0x22 is common; its top bit is 5, so the link
  // runs at 115200 bit/s.
  const int baud_bit = top_bit(baud);
  // The field has 16 bits but the table nine entries, so this also keeps the index inside the
  // table.
  if (baud_bit < 0 || baud_bit >= static_cast<int>(kBaudValues.size())) {
    problem = "no common speed";
    return std::nullopt;
  }
  s.bits_per_second = kBaudValues[static_cast<std::size_t>(baud_bit)];
  // Picks the longest time both sides accept. Eight bits match eight table entries, so only the
  // empty case needs a check.
  const int disc_bit = top_bit(static_cast<unsigned>(own.disconnect & peer.disconnect));
  if (disc_bit < 0) {
    problem = "no common link disconnect time";
    return std::nullopt;
  }
  s.disconnect = kDisconnectSeconds[static_cast<std::size_t>(disc_bit)] * pc::kSecond;
  // The others are what the peer's own side can take; a value the peer
  // left out keeps the IrLAP default.
  if (const int b = top_bit(peer.data_size & 0x3F); b >= 0) s.data_size = kDataSizeValues[static_cast<std::size_t>(b)];
  // Bit n stands for n + 1 frames: 0x7F has top bit 6 and allows seven frames.
  if (const int b = top_bit(peer.window & 0x7F); b >= 0) s.window = b + 1;
  if (const int b = top_bit(peer.extra_bofs); b >= 0) {
    // The count is given for 115200 bit/s and scales down with the speed.
    const int at_115200 = kExtraBofValues[static_cast<std::size_t>(b)];
    // Rounds up, so a request for some BOFs never becomes none. At 9600 bit/s, 48 becomes 4, and 5
    // becomes 1 instead of 0.
    s.extra_bofs = static_cast<int>((static_cast<std::uint64_t>(at_115200) * s.bits_per_second + 115199) / 115200);
  }
  if (const int b = top_bit(peer.min_turn); b >= 0) s.min_turnaround = kMinTurnValues[static_cast<std::size_t>(b)];
  // The peer's highest bit is the shortest time, so this station keeps to the strictest limit the
  // peer names.
  if (const int b = top_bit(peer.max_turn & 0x0F); b >= 0) s.max_turnaround = kMaxTurnValues[static_cast<std::size_t>(b)];
  return s;
}

// ---- frames -------------------------------------------------------------------

Bytes build_snrm(const DeviceAddress& source, const DeviceAddress& destination, std::uint8_t connection,
                 const LinkParams& params) {
  // The frame goes to the broadcast address, so the address for the new connection has to travel
  // in the body.
  Bytes out{kBroadcastCommand, static_cast<std::uint8_t>(kSnrm | kPf)};
  append(out, source);
  append(out, destination);
  out.push_back(connection);
  append(out, encode_params(params));
  return out;
}

Bytes build_ua(std::uint8_t connection, const DeviceAddress& source, const DeviceAddress& destination,
               const LinkParams* params) {
  // Clearing the lowest bit marks the frame as a response, whichever form of the connection
  // address the caller passes.
  Bytes out{static_cast<std::uint8_t>(connection & 0xFE), static_cast<std::uint8_t>(kUa | kPf)};
  append(out, source);
  append(out, destination);
  if (params) append(out, encode_params(*params));
  return out;
}

std::string hex(std::span<const std::uint8_t> bytes, std::size_t limit) {
  std::string out;
  // `limit` counts bytes, not characters; the dots are added only when something was left out.
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    if (i) out += ' ';
    out += hex_byte(bytes[i]);
  }
  if (bytes.size() > limit) out += " ...";
  return out;
}

std::string describe(std::span<const std::uint8_t> body) {
  // Address and control byte are both read below, so anything shorter is described by its length
  // alone.
  if (body.size() < 2) return "runt of " + std::to_string(body.size()) + " bytes";
  // The C/R bit also decides the names: the same control byte is SNRM as a command and RNRM as a
  // response, and a set P/F bit reads as P or F.
  const bool command = (body[0] & kCommandBit) != 0;
  const Control c = decode_control(body[1]);
  std::string text = "addr " + hex_byte(body[0]) + (command ? " cmd " : " rsp ");
  switch (c.kind) {
    case FrameKind::I:
      text += "I ns=" + std::to_string(c.ns) + " nr=" + std::to_string(c.nr);
      break;
    case FrameKind::RR: text += "RR nr=" + std::to_string(c.nr); break;
    case FrameKind::RNR: text += "RNR nr=" + std::to_string(c.nr); break;
    case FrameKind::REJ: text += "REJ nr=" + std::to_string(c.nr); break;
    case FrameKind::SREJ: text += "SREJ nr=" + std::to_string(c.nr); break;
    case FrameKind::U:
      switch (c.u) {
        case kSnrm: text += command ? "SNRM" : "RNRM"; break;
        case kDisc: text += command ? "DISC" : "RD"; break;
        case kUa: text += "UA"; break;
        case kDm: text += "DM"; break;
        case kFrmr: text += "FRMR"; break;
        case kUi: text += "UI"; break;
        case kTest: text += "TEST"; break;
        case kXidCommand:
        case kXidResponse:
          text += "XID";
          // The slot is the byte at index 12, so a frame cut off before it is still logged as XID,
          // without a slot.
          if (body.size() > 12) text += body[12] == kFinalSlot ? " final" : " slot " + std::to_string(body[12]);
          break;
        default: text += "U " + hex_byte(c.u); break;
      }
      break;
  }
  if (c.pf) text += command ? " P" : " F";
  text += " (" + hex_byte(body[1]) + ")";
  // At most 24 bytes after the control byte are shown, to keep a log line short.
  if (body.size() > 2) text += ": " + hex(body.subspan(2), 24);
  return text;
}

}  // namespace line::phone
