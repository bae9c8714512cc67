#pragma once
// The IrLAP frames the phone sends and receives: control bytes, the XID
// discovery frames, SNRM/UA with their negotiation parameters, and a
// readable description of any frame for the phone's log.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "line/sir_codec.h"
#include "pc/clock.h"

namespace line::phone {

using DeviceAddress = std::array<std::uint8_t, 4>;

inline constexpr std::uint8_t kBroadcastCommand = 0xFF;
inline constexpr std::uint8_t kBroadcastResponse = 0xFE;
inline constexpr std::uint8_t kCommandBit = 0x01;  // C/R bit of the address byte
inline constexpr std::uint8_t kPf = 0x10;          // P/F bit of the control byte
inline constexpr DeviceAddress kAllDevices{0xFF, 0xFF, 0xFF, 0xFF};

// U-frame control bytes with the P/F bit cleared.
inline constexpr std::uint8_t kSnrm = 0x83;  // command (RNRM as a response)
inline constexpr std::uint8_t kDisc = 0x43;  // command (RD as a response)
inline constexpr std::uint8_t kUa = 0x63;
inline constexpr std::uint8_t kDm = 0x0F;
inline constexpr std::uint8_t kFrmr = 0x87;
inline constexpr std::uint8_t kUi = 0x03;
inline constexpr std::uint8_t kXidCommand = 0x2F;
inline constexpr std::uint8_t kXidResponse = 0xAF;
inline constexpr std::uint8_t kTest = 0xE3;

inline constexpr std::uint8_t kDiscoveryFormat = 0x01;
inline constexpr std::uint8_t kFinalSlot = 0xFF;

enum class FrameKind { I, RR, RNR, REJ, SREJ, U };

struct Control {
  FrameKind kind = FrameKind::U;
  int ns = 0, nr = 0;       // I: both; S: nr
  bool pf = false;
  std::uint8_t u = 0;       // U: control byte without P/F
};

Control decode_control(std::uint8_t c);
std::uint8_t i_control(int ns, int nr);   // always with P/F
std::uint8_t rr_control(int nr);          // always with P/F

// ---- discovery --------------------------------------------------------------

// The number of slots a discovery flags byte announces (1, 6, 8 or 16).
int discovery_slot_count(std::uint8_t flags);
// The flags byte for a slot count (1, 6, 8, 16; others give 6).
std::uint8_t discovery_flags(int slots);

struct DiscoveryInfo {
  std::vector<std::uint8_t> hints;  // service hint bytes, the last without bit 7
  std::uint8_t charset = 0;
  std::string nickname;             // up to the first zero byte
};

struct Xid {
  std::uint8_t format = 0;
  DeviceAddress source{}, destination{};
  std::uint8_t flags = 0, slot = 0, version = 0;
  std::optional<DiscoveryInfo> info;  // the final command and responses carry one
};

// Reads an XID frame body (address, control, format, ...). nullopt when it
// is too short; malformed discovery information is reported in `problem`.
std::optional<Xid> parse_xid(std::span<const std::uint8_t> body, std::string& problem);

Bytes build_xid(std::uint8_t address, std::uint8_t control, const Xid& xid);

// ---- connection parameters -------------------------------------------------

// The seven IrLAP parameters as bit fields (each bit one value the station
// accepts or asks for).
struct LinkParams {
  std::uint16_t baud = 0;        // 0x01: bit 0 2400, 1 9600, 2 19200, 3 38400, 4 57600, 5 115200
  std::uint8_t max_turn = 0;     // 0x82: bit 0 500 ms, 1 250, 2 100, 3 50
  std::uint8_t data_size = 0;    // 0x83: bit 0 64 bytes, 1 128, ... 5 2048
  std::uint8_t window = 0;       // 0x84: bit n: n + 1 frames
  std::uint8_t extra_bofs = 0;   // 0x85: bit 0 48, 1 24, 2 12, 3 5, 4 3, 5 2, 6 1, 7 0 (at 115200)
  std::uint8_t min_turn = 0;     // 0x86: bit 0 10 ms, 1 5, 2 1, 3 0.5, 4 0.1, 5 0.05, 6 0.01, 7 0
  std::uint8_t disconnect = 0;   // 0x08: bit 0 3 s, 1 8, 2 12, 3 16, 4 20, 5 25, 6 30, 7 40
};

Bytes encode_params(const LinkParams& params);
// Reads a parameter list; every malformed, repeated, unknown or missing
// parameter adds a line to `problems`.
LinkParams parse_params(std::span<const std::uint8_t> bytes, std::vector<std::string>& problems);

// What a connection runs with, as this station sees it.
struct LinkSettings {
  std::uint32_t bits_per_second = 9600;
  int data_size = 64;           // longest information field the peer takes
  int window = 1;               // frames the peer takes before it must answer
  int extra_bofs = 10;          // additional BOFs the peer asks for
  pc::Nanos min_turnaround = 10 * pc::kMillisecond;  // the peer's receiver recovery time
  pc::Nanos max_turnaround = 500 * pc::kMillisecond; // longest the peer lets us hold the line
  pc::Nanos disconnect = 3 * pc::kSecond;            // link disconnect time
};

// Negotiates `own` (what this station offers) with `peer` (what the other
// offered). nullopt with `problem` set when no common speed or disconnect
// time exists.
std::optional<LinkSettings> negotiate(const LinkParams& own, const LinkParams& peer, std::string& problem);

// ---- frames -------------------------------------------------------------------

// SNRM: broadcast command, source, destination, connection address, parameters.
Bytes build_snrm(const DeviceAddress& source, const DeviceAddress& destination,
                 std::uint8_t connection, const LinkParams& params);
// UA: response with the connection address; with `params` the answer to an
// SNRM, without them the answer to a DISC (addresses only).
Bytes build_ua(std::uint8_t connection, const DeviceAddress& source, const DeviceAddress& destination,
               const LinkParams* params);

// "XID cmd slot 3", "I ns=2 nr=3 P", ... for the log.
std::string describe(std::span<const std::uint8_t> body);
std::string hex(std::span<const std::uint8_t> bytes, std::size_t limit = 80);

}  // namespace line::phone
