// The responder exchange: while the PC is not sending, it answers a phone
// that beams a group graphic, business card, calendar note or print job, and
// collects the data in the ContentBuffer. After the connection is up, every
// frame of the phone gets exactly one answer, chosen by its control byte.
#include "irda/responder.h"

#include <algorithm>

#include "base/app_state.h"
#include "base/status.h"
#include "irda/fcs.h"
#include "irda/framing.h"
#include "irda/link.h"
#include "irda/templates.h"
#include "port/uart_driver.h"

namespace {

// The ContentBuffer keeps room for the zero byte after the content, so at
// most 255 content bytes are stored; surplus bytes of a longer transfer are
// dropped.
constexpr int CONTENT_MAX = CONTENT_BUFFER_SIZE - 1;

void progress(std::int16_t percent) { show_progress(1, 23, percent); }

// Appends the received frame's bytes from `start` to the last byte before
// the FCS.
void append_content(int start) {
  const int last = app.rx_frame.length - 3;
  for (int i = start; i <= last && i < RX_FRAME_SIZE; ++i) {
    if (app.content_length >= CONTENT_MAX) break;
    app.content_buffer[app.content_length++] = app.rx_frame.bytes[i];
  }
}

void complete_content() {
  app.content_complete = 1;
  beep();
  app.content_buffer[app.content_length] = 0x00;
}

bool starts_with_envelope() {
  return std::equal(ENVELOPE_MARK.begin(), ENVELOPE_MARK.end(), app.rx_frame.bytes.begin() + 5);
}

// The data frames of a transfer: the first starts the content afresh, the
// further ones append to it. The first frame's control byte comes round again
// when a long transfer's N(s) wraps; that frame is a further one, so the
// content keeps its beginning instead of restarting with the last pieces.
void data_frame(bool first, bool resend) {
  int start = 5;
  first = first && app.data_frames == 0;
  ++app.data_frames;
  if (first) {
    if (starts_with_envelope()) start = 13;
    app.content_length = 0;
  } else if (app.content_complete == 1 && starts_with_envelope()) {
    start = 13;
  }
  append_content(start);
  if (resend) {
    resend_last_iframe();
  } else {
    send_rr();
  }
  if (app.rx_frame.bytes[4] == 0x00) complete_content();
}

void send_rd() {
  Frame6 frame = RD_FRAME;
  frame[1] = static_cast<std::uint8_t>(app.connection_address & 0xFE);
  store_fcs(frame.data(), 1, 2);
  sir_send(frame.data(), static_cast<int>(frame.size()));
}

void dispatch() {
  // A whole frame at the new speed: the peer heard the UA. Bytes alone do
  // not tell it, since a repeated SNRM at 9600 bit/s reaches a UART at the
  // new speed as garbled bytes.
  if (app.connected == 1) app.link_heard = 1;
  const std::uint8_t c = app.rx_frame.bytes[1];
  switch (c & 3) {
    case 0:
    case 2:
      on_responder_iframe();
      return;
    case 1:
      dispatch_supervisory(c, on_responder_rr);
      return;
    default:
      switch (c & 0xEF) {
        case 0x03:
          status_text(1, 24, "UI   command ");
          receive_ui();
          return;
        case 0x2F: answer_discovery(); return;
        case 0x43: answer_disc(); return;
        case 0x83: answer_snrm(); return;
        case 0xE3: status_text(1, 24, "TEST command "); return;
        default: status_text(1, 24, "UNKNOW       "); return;
      }
  }
}

}  // namespace

int responder_byte(std::uint8_t b) {
  receive_byte(b, dispatch);
  return 0;
}

void responder_idle() {
  // A peer that heard the UA polls once the turnaround has passed; if the PC
  // missed that first frame (its switch of speed took longer, as through a
  // dongle that resets on every change), the peer polls again at the new
  // speed when its F-timer (500 ms) runs out. One whose UA was damaged on
  // its way sends its SNRM again at 9600 bit/s at about the same time, and
  // again an F-timer later. So the PC stays at the new speed past the first
  // of those polls; quiet until then, it listens at 9600 bit/s again and
  // answers the next SNRM as the first. The PC's own first poll as initiator
  // comes 200 ms after the UA, well inside it. The link time-out armed at
  // the SNRM keeps running: without a new SNRM it ends the exchange with the
  // failure text.
  constexpr std::int32_t UA_LOST_TICKS = 11;  // 550 to 605 ms
  if (app.connected != 1 || app.link_heard == 1) return;
  if (pc::bios_ticks() - app.link_up_at < UA_LOST_TICKS) return;
  link_down();
}

namespace {

// The slot the PC answers in: slot 3, or the last slot of a discovery that
// has fewer (a standard station may offer 1, 6, 8 or 16 slots; flag bits 0-1).
std::uint8_t answer_slot(std::uint8_t flags) {
  static constexpr std::array<std::uint8_t, 4> SLOTS = {1, 6, 8, 16};
  const std::uint8_t slots = SLOTS[flags & 0x03];
  return slots > ANSWER_SLOT ? ANSWER_SLOT : static_cast<std::uint8_t>(slots - 1);
}

}  // namespace

void answer_discovery() {
  const std::uint8_t flags = app.rx_frame.bytes[11];
  const std::uint8_t slot = answer_slot(flags);
  if (app.rx_frame.bytes[12] == slot) {
    std::array<std::uint8_t, 41> frame = XID_ANSWER;
    std::copy_n(app.rx_frame.bytes.begin() + 3, 4, frame.begin() + 18);
    // The answer names the discovery's slot count (6 in the canned frame).
    frame[22] = static_cast<std::uint8_t>((frame[22] & ~0x03) | (flags & 0x03));
    frame[23] = slot;
    store_fcs(frame.data(), 11, 27);
    sir_send(frame.data(), static_cast<int>(frame.size()));
  }
  progress(10);
}

void answer_snrm() {
  // An SNRM while connected: the peer did not hear the UA and asks again.
  // The link starts afresh, so the UA goes out as to an unconnected peer
  // (all its BOFs as BOFs, not escaped as on a connection).
  if (app.connected == 1) link_down();
  app.connection_address = app.rx_frame.bytes[10];
  read_peer_params(app.rx_frame.bytes.data() + 11, app.rx_frame.length - 2 - 11);
  std::array<std::uint8_t, 45> frame = UA_CONNECT;
  frame[11] = app.rx_frame.bytes[10];
  std::copy_n(app.rx_frame.bytes.begin() + 2, 4, frame.begin() + 17);
  offer_own_speeds(frame.data() + 21);
  store_fcs(frame.data(), 11, 31);
  sir_send(frame.data(), static_cast<int>(frame.size()));
  std::copy_n(app.rx_frame.bytes.begin() + 2, 4, app.peer_address.begin());

  // The fastest speed both offered.
  uart_close();
  uart_open(static_cast<std::uint8_t>(app.link_divisor));
  connection_up();
  app.vs = 0;
  app.vr = 0;
  app.timer_armed = 1;
  app.timer_start = pc::bios_ticks();
  app.lead_bofs = 1;
  app.responder_step = 0;
  app.data_frames = 0;
  app.responder_flags = 0;
  app.ias_client_lsap = IAS_CLIENT_LSAP;
  app.data_service_lsap = 0x02;
  app.last_iframe_length = 0;
  progress(20);
}

void answer_disc() {
  std::array<std::uint8_t, 14> frame = UA_DISCONNECT;
  frame[1] = static_cast<std::uint8_t>(app.connection_address & 0xFE);
  std::copy(app.peer_address.begin(), app.peer_address.end(), frame.begin() + 7);
  store_fcs(frame.data(), 1, 10);
  sir_send(frame.data(), static_cast<int>(frame.size()));
  link_reset();
  progress(0);
}

void receive_ui() {
  int start = 6;
  if (app.rx_frame.bytes[5] == 0x10) {
    progress(70);
    app.content_length = 0;
    start = app.rx_frame.bytes[11] + 12;
    append_content(start);
  } else {
    progress(80);
    app.content_kind = CONTENT_NAME_CARD;
    app.content_complete = 1;
    beep();
    append_content(start);
    app.content_buffer[app.content_length] = 0x00;
  }
  send_rr();
}

void on_responder_iframe() {
  const int ns = (app.rx_frame.bytes[1] >> 1) & 7;
  if (ns == app.vr) {
    app.vr = static_cast<std::uint16_t>((app.vr + 1) % 8);
    responder_script();
  } else if (peer_missed_last_iframe(app.rx_frame.bytes[1] >> 5)) {
    // A repeat of the peer's frame that also shows the PC's answer lost:
    // the answer goes again (its N(r) acknowledges the repeat as an RR
    // would).
    resend_last_iframe();
  } else {
    send_rr();
  }
}

void on_responder_rr() { responder_script(); }

namespace {

// Where the canned exchange acknowledges with an RR, the PC's last I-frame
// goes again instead when the peer's N(r) shows that it was lost.
void acknowledge(bool resend) {
  if (resend) {
    resend_last_iframe();
  } else {
    send_rr();
  }
}

bool data_connection_open() {
  return (app.responder_flags & RESPONDER_DATA_CONFIRMED) != 0;
}

// The data frames the canned exchange knows by their control bytes, for a
// peer that sends data without a data connection of this link.
void canned_data_frame(std::uint8_t c, bool resend) {
  switch (c) {
    case 0x76: progress(70); data_frame(true, resend); return;
    case 0x78: progress(80); data_frame(false, resend); return;
    case 0x7A: progress(90); data_frame(false, resend); return;
    case 0x7C: progress(93); data_frame(false, resend); return;
    case 0x7E: progress(96); data_frame(false, resend); return;
    default: acknowledge(resend); return;
  }
}

// An I-frame of the peer in sequence, told apart by its IrLMP header: a
// connect request to the IAS server or to a data service, a disconnect, an
// IAS query, or data.
void iframe_request(bool resend) {
  const auto& b = app.rx_frame.bytes;
  const int info = app.rx_frame.length - 2 - 2;  // after address and control, before the FCS
  if (info < 2) {
    acknowledge(resend);
    return;
  }
  const std::uint8_t dlsap = b[2], slsap = b[3];
  const std::uint8_t opcode = info >= 3 ? b[4] : 0;
  if (dlsap & 0x80) {
    if (opcode == 0x01 && (dlsap & 0x7F) == IAS_LSAP) {
      app.ias_client_lsap = slsap & 0x7F;
      app.responder_flags = static_cast<std::uint16_t>(app.responder_flags & ~RESPONDER_IAS_CONFIRMED);
    } else if (opcode == 0x01) {
      progress(55);
      app.peer_lsap = slsap;
      app.data_service_lsap = dlsap & 0x7F;
      app.responder_flags = static_cast<std::uint16_t>((app.responder_flags | RESPONDER_DATA_REQUESTED) &
                                                       ~RESPONDER_DATA_CONFIRMED);
      app.data_frames = 0;
    }
    // A disconnect (of the IAS connection or any other) needs no answer of
    // its own; neither does any other control PDU.
    acknowledge(resend);
    return;
  }
  if ((dlsap & 0x7F) == IAS_LSAP) {
    app.ias_client_lsap = slsap & 0x7F;
    app.responder_flags |= RESPONDER_QUERY_PENDING;
    acknowledge(resend);
    return;
  }
  if (data_connection_open() && (dlsap & 0x7F) == app.data_service_lsap) {
    static constexpr std::int16_t STEPS[] = {70, 80, 90, 93, 96};
    progress(STEPS[std::min<int>(app.data_frames, 4)]);
    data_frame(true, resend);
    return;
  }
  canned_data_frame(b[1], resend);
}

// A poll of the peer: the answer the last request waits for, in the order of
// the canned exchange, or RR; the RD once the transfer is complete.
void rr_poll() {
  const std::uint16_t flags = app.responder_flags;
  if (!(flags & RESPONDER_IAS_CONFIRMED) && app.responder_step >= 2 && app.rx_frame.bytes[1] == 0x11) {
    progress(40);
    std::array<std::uint8_t, 10> frame = LM_CONNECT_CONFIRM_IAS;
    frame[3] = static_cast<std::uint8_t>(0x80 | app.ias_client_lsap);
    frame[4] = IAS_LSAP;
    send_iframe(frame.data(), static_cast<int>(frame.size()));
    app.responder_flags |= RESPONDER_IAS_CONFIRMED;
  } else if (flags & RESPONDER_QUERY_PENDING) {
    progress(50);
    std::array<std::uint8_t, 19> frame = IAS_ANSWER;
    frame[3] = static_cast<std::uint8_t>(app.ias_client_lsap);
    frame[4] = IAS_LSAP;
    send_iframe(frame.data(), static_cast<int>(frame.size()));
    app.responder_flags = static_cast<std::uint16_t>(flags & ~RESPONDER_QUERY_PENDING);
  } else if ((flags & RESPONDER_DATA_REQUESTED) && !(flags & RESPONDER_DATA_CONFIRMED)) {
    progress(60);
    std::array<std::uint8_t, 10> frame = LM_CONNECT_CONFIRM_DATA;
    frame[3] = static_cast<std::uint8_t>(app.peer_lsap | 0x80);
    frame[4] = static_cast<std::uint8_t>(app.data_service_lsap);
    send_iframe(frame.data(), static_cast<int>(frame.size()));
    app.responder_flags |= RESPONDER_DATA_CONFIRMED;
  } else if (!(flags & RESPONDER_RD_SENT) && app.responder_step >= RESPONDER_LAST_STEP &&
             (app.content_complete == 1 || !(flags & RESPONDER_DATA_REQUESTED))) {
    // A peer that opened a data connection is asked to disconnect only once
    // its content is complete.
    progress(100);
    if (app.content_length >= app.content_buffer[0]) beep();
    send_rd();
    app.responder_flags |= RESPONDER_RD_SENT;
  } else {
    send_rr();
  }
}

}  // namespace

void responder_script() {
  const std::uint8_t c = app.rx_frame.bytes[1];
  const bool resend = peer_missed_last_iframe(c >> 5);
  if ((c & 1) == 0) {
    iframe_request(resend);
  } else if (resend) {
    resend_last_iframe();
  } else {
    rr_poll();
  }
  ++app.responder_step;
}
