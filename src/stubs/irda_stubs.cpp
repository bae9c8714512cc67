/*
 * Provides the infrared link layer's symbols in weak form: checksum, framing, frame templates and
 * the responder and initiator sides. None of the functions sends, stores or changes anything, and
 * those with a result return a fixed value or their own input. A strong definition elsewhere
 * overrides its weak one symbol by symbol, so one working module can be linked while the others
 * stay as they are here.
 */
#include "irda/fcs.h"
#include "irda/framing.h"
#include "irda/initiator.h"
#include "irda/link.h"
#include "irda/payload.h"
#include "irda/responder.h"
#include "irda/templates.h"
// The const tables carry extern because a namespace-scope const has internal linkage by default,
// which weak does not allow.
extern __attribute__((weak)) const std::array<std::uint16_t, 256> FCS_TABLE{};
// Hands the register back unchanged, so a checksum run over several pieces ends at its starting
// value: 0xFFFF stays 0xFFFF.
__attribute__((weak)) std::uint16_t fcs16(std::uint16_t reg, const std::uint8_t*, std::uint16_t) { return reg; }
__attribute__((weak)) void store_fcs(std::uint8_t*, int, int) {}
// Neither transmits nor calls log_sent_frame, so a test that reads sent frames from vek.rec needs
// the strong sir_send.
__attribute__((weak)) void sir_send(const std::uint8_t*, int) {}
__attribute__((weak)) void deframe_byte(std::uint8_t) {}
extern __attribute__((weak)) const std::array<std::uint8_t, 21> NEGOTIATION_PARAMETERS{};
extern __attribute__((weak)) const std::array<std::uint8_t, 41> XID_ANSWER{};
extern __attribute__((weak)) const std::array<std::uint8_t, 45> UA_CONNECT{};
extern __attribute__((weak)) const std::array<std::uint8_t, 14> UA_DISCONNECT{};
extern __attribute__((weak)) const Frame6 RR_FRAME{};
extern __attribute__((weak)) const Frame6 RD_FRAME{};
extern __attribute__((weak)) const std::array<std::uint8_t, 10> LM_CONNECT_CONFIRM_IAS{};
extern __attribute__((weak)) const std::array<std::uint8_t, 19> IAS_ANSWER{};
extern __attribute__((weak)) const std::array<std::uint8_t, 10> LM_CONNECT_CONFIRM_DATA{};
extern __attribute__((weak)) const std::array<std::uint8_t, 28> XID_DISCOVERY_SLOT{};
extern __attribute__((weak)) const std::array<std::uint8_t, 42> XID_DISCOVERY_FINAL{};
extern __attribute__((weak)) const std::array<std::uint8_t, 46> SNRM_REQUEST{};
extern __attribute__((weak)) const std::array<std::uint8_t, 10> LM_CONNECT_IAS{};
extern __attribute__((weak)) const std::array<std::uint8_t, 34> IAS_QUERY{};
extern __attribute__((weak)) const std::array<std::uint8_t, 10> LM_CONNECT_DATA{};
extern __attribute__((weak)) const Frame6 DISC_FRAME{};
// These three are not const, so they have external linkage without extern and can be written to at
// run time.
__attribute__((weak)) std::array<std::uint8_t, 69> DATA_FRAME_1{};
__attribute__((weak)) std::array<std::uint8_t, 69> DATA_FRAME_2{};
__attribute__((weak)) std::array<std::uint8_t, 53> DATA_FRAME_3{};
__attribute__((weak)) void reset_data_frames() {}
__attribute__((weak)) void send_rr() {}
__attribute__((weak)) void send_iframe(std::uint8_t*, int) {}
__attribute__((weak)) void link_reset() {}
__attribute__((weak)) int responder_byte(std::uint8_t) { return 0; }
__attribute__((weak)) void answer_discovery() {}
__attribute__((weak)) void answer_snrm() {}
__attribute__((weak)) void answer_disc() {}
__attribute__((weak)) void receive_ui() {}
__attribute__((weak)) void on_responder_iframe() {}
__attribute__((weak)) void on_responder_rr() {}
__attribute__((weak)) void responder_script() {}
__attribute__((weak)) void start_send() {}
__attribute__((weak)) int initiator_byte(std::uint8_t) { return 0; }
__attribute__((weak)) void on_xid_response() {}
__attribute__((weak)) void on_ua() {}
__attribute__((weak)) void on_initiator_rr() {}
__attribute__((weak)) void on_initiator_iframe() {}
__attribute__((weak)) void initiator_script() {}
__attribute__((weak)) void build_data_frames() {}
// The empty braces value-initialise the array, so the result is three zero bytes for any
// arguments.
__attribute__((weak)) std::array<std::uint8_t, 3> encode_network_code(std::int16_t, std::int16_t) { return {}; }
