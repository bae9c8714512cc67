#pragma once
// The canned frames, byte for byte as the phones exchange them. Each is copied
// into a working copy before it is patched, except the three data frames,
// which are patched in place and keep what the last send wrote.
#include <array>
#include <cstdint>

using Frame6 = std::array<std::uint8_t, 6>;

inline constexpr std::array<std::uint8_t, 4> RESPONDER_DEVICE_ADDRESS = {0x56, 0x4B, 0x53, 0x00};
inline constexpr std::array<std::uint8_t, 4> INITIATOR_DEVICE_ADDRESS = {0x00, 0x00, 0x4C, 0x1B};
extern const std::array<std::uint8_t, 21> NEGOTIATION_PARAMETERS;

// Responder role.
extern const std::array<std::uint8_t, 41> XID_ANSWER;
extern const std::array<std::uint8_t, 45> UA_CONNECT;
extern const std::array<std::uint8_t, 14> UA_DISCONNECT;
extern const Frame6 RR_FRAME;
extern const Frame6 RD_FRAME;
extern const std::array<std::uint8_t, 10> LM_CONNECT_CONFIRM_IAS;
extern const std::array<std::uint8_t, 19> IAS_ANSWER;
extern const std::array<std::uint8_t, 10> LM_CONNECT_CONFIRM_DATA;

// Initiator role.
extern const std::array<std::uint8_t, 28> XID_DISCOVERY_SLOT;
extern const std::array<std::uint8_t, 42> XID_DISCOVERY_FINAL;
extern const std::array<std::uint8_t, 46> SNRM_REQUEST;
extern const std::array<std::uint8_t, 10> LM_CONNECT_IAS;
extern const std::array<std::uint8_t, 34> IAS_QUERY;
extern const std::array<std::uint8_t, 10> LM_CONNECT_DATA;
extern const Frame6 DISC_FRAME;
extern std::array<std::uint8_t, 69> DATA_FRAME_1;
extern std::array<std::uint8_t, 69> DATA_FRAME_2;
extern std::array<std::uint8_t, 53> DATA_FRAME_3;
// Puts the three data frames back as stored (a fresh program start).
void reset_data_frames();

inline constexpr std::array<std::uint8_t, 10> GROUP_GRAPHIC_BLOCK = {0x83, 0x00, 0x00, 0x00, 0x48,
                                                                      0x0E, 0x01, 0x00, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 10> OPERATOR_LOGO_BLOCK = {0x82, 0x15, 0x82, 0x21, 0xF3,
                                                                      0x54, 0x00, 0x48, 0x0E, 0x01};
