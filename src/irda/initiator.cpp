// The initiator exchange: the PC discovers the phone, connects, asks its IAS
// server, connects to its data service, sends the picture in three data
// frames and disconnects. Every frame of the phone gets one answer, chosen by
// its control byte.
#include "irda/initiator.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/app_state.h"
#include "base/constants.h"
#include "base/recorder.h"
#include "base/status.h"
#include "irda/fcs.h"
#include "irda/framing.h"
#include "irda/link.h"
#include "irda/payload.h"
#include "irda/templates.h"
#include "port/uart_driver.h"

namespace {

void progress(std::int16_t percent) { show_progress(1, 23, percent); }

bool long_lsaps() { return app.phone_class == 1 || app.phone_class == 2; }

// The phone's data LSAP: the one its IAS answer named, else the one of its
// class (the same for the phones this program was made for).
std::uint8_t peer_data_lsap() {
  if (app.peer_data_lsap != 0) return static_cast<std::uint8_t>(app.peer_data_lsap);
  return long_lsaps() ? 0x06 : 0x02;
}

template <std::size_t N>
void set_data_lsaps(std::array<std::uint8_t, N>& frame) {
  frame[3] = peer_data_lsap();
  frame[4] = long_lsaps() ? 0x04 : 0x02;
}

// A slot of the discovery (IrLAP allows 25 to 85 ms; IrDA Lite asks for 75
// to 85): the answering station starts its XID answer within it.
constexpr unsigned SLOT_MS = 80;
// The longest a frame that is still arriving when a slot ends holds it open.
constexpr unsigned BUSY_LIMIT_MS = 400;
// The F-timer: how long the PC waits for the answer to a poll before it
// polls again: longer than the 500 ms a station may hold the line (the
// maximum turnaround time). Eleven ticks of the clock are more than 549 ms
// whenever in its tick the timer started.
constexpr std::int32_t F_TIMER_TICKS = 11;
// F-timer expiries before the PC stops repeating: SNRMs (IrLAP's N3), polls
// on the connection and DISCs. The link time-out ends the send in any case.
// The SNRMs go on for as long as the link time-out leaves room. Before each
// one the PC polls at the speeds it offered: a station whose UA was lost is
// connected at the speed it chose and listens there until its link
// disconnect time (which may be as long as 40 s) has passed, deaf to an
// SNRM at 9600 bit/s, but it answers the poll.
constexpr std::uint16_t SNRM_RETRIES = 8;
// How long a poll at one speed waits for its answer (and longer while one
// is arriving): a station answers after the minimum turnaround the PC asked
// of it (5 ms) and its own handling, and an RR at 9600 bit/s takes about
// 6 ms. Every try of all five speeds costs some 270 ms with the switching,
// out of the link time-out that the SNRMs share.
constexpr unsigned PROBE_MS = 50;
// Discoveries after the first when nobody answered (an answer damaged on its
// way is lost like a missing one).
constexpr std::uint16_t DISCOVERY_RETRIES = 2;
constexpr std::uint16_t DISC_RETRIES = 3;
// The longest minimum turnaround a station may ask for: kept on a connection
// whose UA (with the station's own time) was lost.
constexpr std::uint16_t LONGEST_TURNAROUND_US = 10000;

// Polls without an answer before the link counts as lost: IrLAP's N2, the
// negotiated link disconnect time over the F-timer, so the PC never polls a
// station that has already given the link up.
std::uint16_t poll_retries() {
  const int n = static_cast<int>(app.link_disconnect_s * TICKS_PER_SECOND) / F_TIMER_TICKS;
  return static_cast<std::uint16_t>(std::max(1, n));
}

constexpr char FAIL_TEXT[] = " Fail, Please try again later.        ";

void poll_sent() {
  app.initiator_sent_at = pc::bios_ticks();
  app.initiator_retries = 0;
}

// One byte of the receive queue through the initiator, as the main loop
// hands it over.
void receive_one() {
  const std::uint8_t b = rx_pop();
  if (app.recording == 1) log_received_byte(b);
  initiator_byte(b);
}

// Takes what arrives for `ms` milliseconds, and then for as long as a frame
// is still coming in (a station's answer that began inside the slot); or
// until `until` holds.
void listen_for(unsigned ms, bool (*until)() = nullptr) {
  unsigned waited = 0;
  for (;;) {
    if (until != nullptr && until()) return;
    if (app.rx_count > 0) {
      receive_one();
      continue;
    }
    const bool busy = app.rx_frame.length > 0;
    if (waited >= ms && (!busy || waited >= ms + BUSY_LIMIT_MS)) return;
    pc::delay(1);
    ++waited;
  }
}

void send_snrm() {
  std::array<std::uint8_t, 46> frame = SNRM_REQUEST;
  std::copy_n(app.found_addresses.begin() + 4, 4, frame.begin() + 13);
  std::copy_n(app.found_addresses.begin(), 4, frame.begin() + 17);
  frame[21] = static_cast<std::uint8_t>(app.connection_address);
  offer_own_speeds(frame.data() + 22);
  store_fcs(frame.data(), 11, 32);
  sir_send(frame.data(), static_cast<int>(frame.size()));
}

// The SNRM to the station found, with a new connection address; neither the
// null address 0x00 nor the broadcast address 0xFE, which a station ignores.
void connect() {
  do {
    const std::int32_t r = pc::crt_rand();
    app.connection_address = static_cast<std::uint16_t>((r * 256 / 32768) & 0xFE);
  } while (app.connection_address == 0x00 || app.connection_address == 0xFE);
  send_snrm();
  app.initiator_phase = INITIATOR_CONNECTING;
  poll_sent();
  progress(20);
}

void send_disc() {
  Frame6 frame = DISC_FRAME;
  frame[1] = static_cast<std::uint8_t>(app.connection_address | 1);
  store_fcs(frame.data(), 1, 2);
  sir_send(frame.data(), static_cast<int>(frame.size()));
}

// The data LSAP from the phone's IAS answer (GetValueByClass, success, an
// integer value): 0 when the answer is anything else.
std::uint16_t ias_answer_lsap() {
  const auto& b = app.rx_frame.bytes;
  const int end = app.rx_frame.length - 2;  // before the FCS
  // 2 DLSAP, 3 SLSAP, 4 opcode, 5 status, 6-7 list length, 8-9 object,
  // 10 type, 11-14 the integer.
  if (end < 15 || (b[2] & 0x80) != 0 || (b[4] & 0x7F) != 0x04 || b[5] != 0x00) return 0;
  if (((b[6] << 8) | b[7]) < 1 || b[10] != 0x01) return 0;
  const std::uint32_t value = (static_cast<std::uint32_t>(b[11]) << 24) | (static_cast<std::uint32_t>(b[12]) << 16) |
                              (static_cast<std::uint32_t>(b[13]) << 8) | b[14];
  return value >= 1 && value <= 0x6F ? static_cast<std::uint16_t>(value) : 0;
}

bool is_connect_confirm() {
  return app.rx_frame.length - 2 >= 5 && (app.rx_frame.bytes[2] & 0x80) != 0 && app.rx_frame.bytes[4] == 0x81;
}

// The send ends: the picture went through only when the data connection was
// confirmed and the last data frame acknowledged.
void end_send() {
  const bool delivered = (app.initiator_flags & INITIATOR_DATA_CONFIRMED) && (app.initiator_flags & INITIATOR_DATA_ACKED);
  link_down();
  app.initiator_step = 0;
  app.initiator_active = 0;
  app.timer_armed = 0;
  app.escape_pending = 0;
  app.initiator_phase = INITIATOR_IDLE;
  progress(0);
  if (!delivered) status_text(1, 24, FAIL_TEXT);
}

// The connection is up at the UART's present speed: sequence numbers from
// 0, one BOF, the link time-out from now, the script from its first step.
void enter_connection() {
  app.vs = 0;
  app.vr = 0;
  app.last_iframe_length = 0;
  app.initiator_flags = static_cast<std::uint16_t>(app.initiator_flags & INITIATOR_FOUND);
  app.lead_bofs = 1;
  connection_up();
  app.timer_armed = 1;
  app.timer_start = pc::bios_ticks();
  app.initiator_step = 0;
  app.initiator_phase = INITIATOR_CONNECTED;
  progress(30);
}

bool probe_answered() { return app.initiator_phase != INITIATOR_PROBING; }

// No UA to the SNRM: it, or the SNRM, was lost. A station that took the
// SNRM is connected at the speed it chose among those the PC offered, so
// the PC polls at each of them, fastest first; the station answers where it
// listens, and the connection goes on from there as after the UA. True then
// (or when a frame ended the send meanwhile); otherwise the PC is back at
// 9600 bit/s for the next SNRM.
bool find_lost_connection() {
  const std::uint8_t offered = own_baud_bits();
  for (std::uint8_t d = fastest_divisor(offered); d != 0; d = fastest_divisor(offered, d)) {
    uart_close();
    uart_open(d);
    app.link_divisor = d;
    app.vs = 0;
    app.vr = 0;
    app.lead_bofs = 1;
    app.connected = 1;  // a damaged answer is asked for again with an RR
    app.peer_turnaround_us = LONGEST_TURNAROUND_US;
    app.initiator_phase = INITIATOR_PROBING;
    send_rr();
    listen_for(PROBE_MS, probe_answered);
    if (app.initiator_phase != INITIATOR_PROBING) return true;
  }
  link_down();
  app.initiator_phase = INITIATOR_CONNECTING;
  return false;
}

// The phone's nickname from offset 17 of its XID response, up to its first
// zero byte and never past the received bytes before the FCS.
std::string_view nickname() {
  const int start = 17;
  const int end = std::max(start, std::min<int>(app.rx_frame.length - 2, RX_FRAME_SIZE));
  const char* text = reinterpret_cast<const char*>(app.rx_frame.bytes.data()) + start;
  std::size_t length = 0;
  while (start + static_cast<int>(length) < end && text[length] != '\0') ++length;
  return {text, length};
}

void dispatch() {
  const std::uint8_t c = app.rx_frame.bytes[1];
  // An answer to a poll at the speed being tried: the station is connected
  // there. Its link disconnect time is unknown; IrLAP's shortest counts.
  if (app.initiator_phase == INITIATOR_PROBING && (c & 3) != 3) {
    app.link_disconnect_s = 3;
    enter_connection();
  }
  switch (c & 3) {
    case 0:
    case 2:
      on_initiator_iframe();
      return;
    case 1:
      dispatch_supervisory(c, on_initiator_rr);
      return;
    default:
      switch (c & 0xEF) {
        case 0x03: status_text(1, 24, "UI   response"); return;
        case 0x0F:
          status_text(1, 24, "DM   response");
          // The peer refuses the connection, or has already left the one
          // the DISC ends.
          if (app.initiator_phase == INITIATOR_CONNECTING || app.initiator_phase == INITIATOR_CLOSING) end_send();
          return;
        case 0x43: status_text(1, 24, "RD   response"); return;
        case 0x63: on_ua(); return;
        case 0x83: status_text(1, 24, "RNRM response"); return;
        case 0x87: status_text(1, 24, "FRMR response"); return;
        case 0xAF: on_xid_response(); return;
        case 0xE3: status_text(1, 24, "TEST response"); return;
        default: status_text(1, 24, "UNKNOW       "); return;
      }
  }
}

// One discovery: each slot frame, then a slot time for the answer, which is
// taken in whichever slot it comes; the SNRM once the final frame is out.
void discover() {
  app.initiator_phase = INITIATOR_DISCOVERING;
  for (std::uint8_t slot = 0; slot < 6; ++slot) {
    std::array<std::uint8_t, 28> frame = XID_DISCOVERY_SLOT;
    frame[23] = slot;
    store_fcs(frame.data(), 11, 14);
    sir_send(frame.data(), static_cast<int>(frame.size()));
    listen_for(SLOT_MS);
  }
  sir_send(XID_DISCOVERY_FINAL.data(), static_cast<int>(XID_DISCOVERY_FINAL.size()));
  progress(10);
  if (app.initiator_active == 1 && (app.initiator_flags & INITIATOR_FOUND)) {
    app.initiator_phase = INITIATOR_IDLE;
    connect();
    return;
  }
  // Nobody answered: a late answer is still taken, and after an F-timer
  // another discovery goes out.
  app.initiator_phase = INITIATOR_SEARCHING;
  app.initiator_sent_at = pc::bios_ticks();
}

}  // namespace

void start_send() {
  app.bof_count = 0;
  app.initiator_flags = 0;
  app.initiator_retries = 0;
  app.peer_turnaround_us = 0;
  app.peer_data_lsap = 0;
  app.last_iframe_length = 0;
  discover();
}

int initiator_byte(std::uint8_t b) {
  receive_byte(b, dispatch);
  return 0;
}

void initiator_idle() {
  const std::uint16_t phase = app.initiator_phase;
  if (phase == INITIATOR_SEARCHING) {
    if (app.rx_count > 0) return;
    if (pc::bios_ticks() - app.initiator_sent_at < F_TIMER_TICKS) return;
    if (app.initiator_retries >= DISCOVERY_RETRIES) return;  // the link time-out ends the send
    ++app.initiator_retries;
    const std::uint16_t retries = app.initiator_retries;
    discover();
    if (app.initiator_phase == INITIATOR_SEARCHING) app.initiator_retries = retries;
    return;
  }
  if (phase != INITIATOR_CONNECTING && phase != INITIATOR_CONNECTED && phase != INITIATOR_CLOSING) return;
  // Bytes still waiting are handled first. A frame the de-framer has begun
  // does not hold the timer: one whose end was lost never completes.
  if (app.rx_count > 0) return;
  const std::int32_t sent_at = app.initiator_sent_at;
  if (pc::bios_ticks() - sent_at < F_TIMER_TICKS) return;
  const std::uint16_t retries = static_cast<std::uint16_t>(app.initiator_retries + 1);
  if (phase == INITIATOR_CONNECTING && retries <= SNRM_RETRIES) {
    if (find_lost_connection()) return;  // the script has its F-timer running
    send_snrm();
  } else if (phase == INITIATOR_CONNECTED && retries <= poll_retries()) {
    // The frame without an answer goes again; an I-frame the peer already
    // has is refused by its N(s) and acknowledged.
    if (app.last_iframe_length > 0) {
      resend_last_iframe();
    } else {
      send_rr();
    }
  } else if (phase == INITIATOR_CLOSING && retries <= DISC_RETRIES) {
    send_disc();
  } else if (phase == INITIATOR_CLOSING || phase == INITIATOR_CONNECTED) {
    // No UA to any DISC, or no answer to the polls: the link counts as
    // closed or lost, as in IrLAP, and the acknowledgements tell whether the
    // picture went through.
    end_send();
    return;
  } else {
    return;  // the link time-out ends the send
  }
  app.initiator_sent_at = pc::bios_ticks();
  app.initiator_retries = retries;
}

void on_xid_response() {
  const std::string_view name = nickname();
  std::uint16_t phone_class = 0;
  if (name.find("8810") != std::string_view::npos) {
    phone_class = 1;
  } else if (name.find("8210") != std::string_view::npos || name.find("8850") != std::string_view::npos) {
    phone_class = 2;
  }
  if (app.initiator_phase == INITIATOR_DISCOVERING && (app.initiator_flags & INITIATOR_FOUND)) return;
  app.phone_class = phone_class;
  std::copy_n(app.rx_frame.bytes.begin() + 3, 8, app.found_addresses.begin());
  app.initiator_flags |= INITIATOR_FOUND;
  // During the discovery the SNRM waits for its final frame; while polling
  // for a connection whose UA was lost, the SNRM to this station is out.
  if (app.initiator_phase != INITIATOR_DISCOVERING && app.initiator_phase != INITIATOR_PROBING) connect();
}

void on_ua() {
  if (app.rx_frame.length >= UA_CONNECT_MIN_LENGTH) {
    // The fastest speed both offered.
    read_peer_params(app.rx_frame.bytes.data() + 10, app.rx_frame.length - 2 - 10);
    uart_close();
    uart_open(static_cast<std::uint8_t>(app.link_divisor));
    pc::delay(200);
    enter_connection();
    send_rr();
    poll_sent();
  } else {
    end_send();
  }
}

void on_initiator_rr() {
  app.timer_armed = 1;
  app.timer_start = pc::bios_ticks();
  initiator_script();
}

void on_initiator_iframe() {
  const int ns = (app.rx_frame.bytes[1] >> 1) & 7;
  if (ns == app.vr) {
    app.vr = static_cast<std::uint16_t>((app.vr + 1) % 8);
    initiator_script();
  } else if (ns == (app.vr + 7) % 8 && app.initiator_phase == INITIATOR_CONNECTED) {
    // The peer's last I-frame again: the PC's answer to it was lost. The
    // answer goes again; nothing else changes.
    if (peer_missed_last_iframe(app.rx_frame.bytes[1] >> 5)) {
      resend_last_iframe();
    } else {
      send_rr();
    }
    poll_sent();
  }
}

void initiator_script() {
  app.timer_start = pc::bios_ticks();
  const std::uint8_t c = app.rx_frame.bytes[1];
  // The peer did not get the PC's last I-frame: it goes again before
  // anything new, and the script does not move on.
  if (peer_missed_last_iframe(c >> 5)) {
    resend_last_iframe();
    poll_sent();
    return;
  }
  if ((app.initiator_flags & INITIATOR_LAST_DATA_SENT) && app.last_iframe_length == 0) {
    app.initiator_flags |= INITIATOR_DATA_ACKED;
  }
  const bool data_open = (app.initiator_flags & INITIATOR_DATA_CONFIRMED) != 0;
  switch (c) {
    case 0x11:
      if (app.initiator_step > 0) {
        progress(40);
        send_iframe_copy(LM_CONNECT_IAS);
      } else {
        send_rr();
      }
      break;
    case 0x30:
      progress(50);
      send_iframe_copy(IAS_QUERY);
      break;
    case 0x52: {
      progress(60);
      app.peer_data_lsap = ias_answer_lsap();
      std::array<std::uint8_t, 10> frame = LM_CONNECT_DATA;
      frame[3] = static_cast<std::uint8_t>(0x80 | peer_data_lsap());
      frame[4] = long_lsaps() ? 0x04 : 0x02;
      send_iframe(frame.data(), static_cast<int>(frame.size()));
      break;
    }
    case 0x74:
      if (!is_connect_confirm()) {
        // The data service refused the connection: nothing is sent to it.
        send_rr();
        break;
      }
      progress(70);
      app.initiator_flags |= INITIATOR_DATA_CONFIRMED;
      set_data_lsaps(DATA_FRAME_1);
      build_data_frames();
      send_iframe(DATA_FRAME_1.data(), static_cast<int>(DATA_FRAME_1.size()));
      break;
    case 0x91:
      if (!data_open) {
        send_rr();
        break;
      }
      progress(80);
      set_data_lsaps(DATA_FRAME_2);
      send_iframe(DATA_FRAME_2.data(), static_cast<int>(DATA_FRAME_2.size()));
      break;
    case 0xB1:
      if (!data_open) {
        send_rr();
        break;
      }
      progress(90);
      set_data_lsaps(DATA_FRAME_3);
      send_iframe(DATA_FRAME_3.data(), static_cast<int>(DATA_FRAME_3.size()));
      app.initiator_flags |= INITIATOR_LAST_DATA_SENT;
      break;
    default: {
      // While data frames are on their way the PC does not disconnect.
      const bool in_flight = data_open && !(app.initiator_flags & INITIATOR_DATA_ACKED);
      if (app.initiator_step >= INITIATOR_LAST_STEP && (!in_flight || app.initiator_step >= 3 * INITIATOR_LAST_STEP)) {
        progress(100);
        if (!in_flight && data_open) beep();
        send_disc();
        app.initiator_phase = INITIATOR_CLOSING;
        pc::delay(500);
        // The poll after the pause only when the peer stayed silent: its UA
        // has put it back at 9600 bit/s, where a poll at the link's speed
        // reaches nobody (and a standard station takes it for noise).
        if (app.rx_count == 0) send_rr();
      } else {
        send_rr();
      }
      break;
    }
  }
  poll_sent();
  ++app.initiator_step;
}
