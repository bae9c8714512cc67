#pragma once
// What both roles of the link engine share.
#include <array>
#include <cstdint>

inline constexpr std::array<std::uint8_t, 3> ENVELOPE_MARK = {0x14, 0x7F, 0x00};
inline constexpr int ENVELOPE_HEADER_SIZE = 8;

void send_rr();
void send_iframe(std::uint8_t* frame, int n);
void link_reset();
// The connection is down: the port at 9600 bit/s, sequence numbers 0, 11
// BOFs, no I-frame waiting, no peer turnaround. What else a role keeps
// (the link time-out, its steps) is its own.
void link_down();

// ---- what a standard peer needs beyond the canned frames ----

// The responder's record of the peer's IrLMP requests (app.responder_flags).
inline constexpr std::uint16_t RESPONDER_IAS_CONFIRMED = 0x01;   // LM_CONNECT_CONFIRM_IAS sent
inline constexpr std::uint16_t RESPONDER_QUERY_PENDING = 0x02;   // an IAS query waits for its answer
inline constexpr std::uint16_t RESPONDER_DATA_REQUESTED = 0x04;  // a data connect request came
inline constexpr std::uint16_t RESPONDER_DATA_CONFIRMED = 0x08;  // LM_CONNECT_CONFIRM_DATA sent
inline constexpr std::uint16_t RESPONDER_RD_SENT = 0x10;         // the PC asked the peer to disconnect

// The initiator's phases (app.initiator_phase) and its record of the send
// (app.initiator_flags).
inline constexpr std::uint16_t INITIATOR_IDLE = 0;
inline constexpr std::uint16_t INITIATOR_DISCOVERING = 1;  // slot frames going out, answers collected
inline constexpr std::uint16_t INITIATOR_CONNECTING = 2;   // SNRM sent, waiting for the UA
inline constexpr std::uint16_t INITIATOR_CONNECTED = 3;
inline constexpr std::uint16_t INITIATOR_CLOSING = 4;      // DISC sent, waiting for its UA
inline constexpr std::uint16_t INITIATOR_SEARCHING = 5;    // a discovery found nobody; another may follow
inline constexpr std::uint16_t INITIATOR_PROBING = 6;      // no UA: polling at a speed the PC offered
inline constexpr std::uint16_t INITIATOR_FOUND = 0x01;           // a discovery answer was taken
inline constexpr std::uint16_t INITIATOR_DATA_CONFIRMED = 0x02;  // the peer confirmed the data connection
inline constexpr std::uint16_t INITIATOR_LAST_DATA_SENT = 0x04;  // DATA_FRAME_3 went out
inline constexpr std::uint16_t INITIATOR_DATA_ACKED = 0x08;      // ... and the peer acknowledged it

// The LSAP of the IAS server, and the PC's IAS client LSAP of the canned frames.
inline constexpr std::uint8_t IAS_LSAP = 0x00;
inline constexpr std::uint8_t IAS_CLIENT_LSAP = 0x03;

// ---- the negotiation ----

// The speeds the PC offers (IrLAP baud-rate bits): those of the canned
// parameters that the device on its serial port can run at, 9600 bit/s
// always.
std::uint8_t own_baud_bits();
// Writes own_baud_bits into the baud-rate parameter of a working copy of
// the canned parameters (which begin 01 01 with that value), so the PC
// offers only what its line can carry.
void offer_own_speeds(std::uint8_t* params);

// Reads the negotiation parameters of the peer's SNRM or UA: the minimum
// turnaround time (0x86) into app.peer_turnaround_us (the bit with the
// shortest time that is set counts, as IrLAP reads it), the baud rate (0x01)
// and the link disconnect time (0x08) into app.peer_baud_bits and
// app.peer_disconnect_bits. A parameter the peer left out keeps IrLAP's
// default (no turnaround, 9600 bit/s, 3 s); parameters cut off by the end of
// the frame are not read. Then negotiates: app.link_divisor is the divisor
// of the fastest speed both sides offer (9600 bit/s when they share none),
// app.link_disconnect_s the longest disconnect time both offer.
void read_peer_params(const std::uint8_t* params, int n);

// The UART divisor of the fastest of the PC's speeds among IrLAP baud-rate
// bits that is slower than the speed of divisor `slower_than` (0: any); 0
// when there is none.
std::uint8_t fastest_divisor(std::uint8_t baud_bits, std::uint8_t slower_than = 0);

// The connection is up in either role: frames with a bad FCS are answered
// from now on. link_reset and the end of a send take it down again.
void connection_up();

// Every frame that answers a frame of the peer starts no earlier than the
// peer's minimum turnaround after that frame was handled (which is later
// than its end). sir_send calls this.
void turnaround_wait();

// The N(r) of a frame of the peer against the PC's last I-frame: clears it
// when acknowledged; true when N(r) shows that the peer did not get it.
bool peer_missed_last_iframe(int nr);
// Sends the PC's last I-frame again: the same N(s) and information, the
// current V(r).
void resend_last_iframe();

// Sends a working copy of a stored I-frame template through send_iframe; the
// template itself is never changed.
template <std::size_t N>
void send_iframe_copy(const std::array<std::uint8_t, N>& stored) {
  std::array<std::uint8_t, N> frame = stored;
  send_iframe(frame.data(), static_cast<int>(N));
}

// A supervisory frame (control byte c, c AND 3 = 1) in either role: an RR goes
// to `on_rr`; RNR, REJ and SREJ only show their names on the status line.
void dispatch_supervisory(std::uint8_t c, void (*on_rr)());

// One received byte through the de-framer; a frame it completes is handed to
// `dispatch` at once, and then the de-framer hunts for the next one.
void receive_byte(std::uint8_t b, void (*dispatch)());
