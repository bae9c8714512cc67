// What both roles of the link engine share: the RR and I-frame senders and
// the return to the unconnected state.
#include "irda/link.h"

#include <algorithm>

#include "base/app_state.h"
#include "base/status.h"
#include "irda/fcs.h"
#include "irda/framing.h"
#include "irda/templates.h"
#include "port/uart_driver.h"

namespace {

// Our frames are commands (C/R set) while we are the initiator, responses
// otherwise.
std::uint8_t own_address() {
  return static_cast<std::uint8_t>(app.initiator_active == 1 ? (app.connection_address | 1)
                                                             : (app.connection_address & 0xFE));
}

}  // namespace

void send_rr() {
  Frame6 frame = RR_FRAME;
  frame[1] = own_address();
  frame[2] = static_cast<std::uint8_t>(((app.vr & 7) << 5) | 0x11);
  store_fcs(frame.data(), 1, 2);
  sir_send(frame.data(), static_cast<int>(frame.size()));
}

void send_iframe(std::uint8_t* frame, int n) {
  frame[1] = own_address();
  frame[2] = static_cast<std::uint8_t>((app.vs << 1) | (app.vr << 5) | 0x10);
  store_fcs(frame, 1, n - 4);
  sir_send(frame, n);
  app.vs = static_cast<std::uint16_t>((app.vs + 1) % 8);
  // Kept until the peer's N(r) acknowledges it, for sending again.
  if (n > 0 && n <= static_cast<int>(app.last_iframe.size())) {
    std::copy_n(frame, n, app.last_iframe.begin());
    app.last_iframe_length = static_cast<std::uint16_t>(n);
  } else {
    app.last_iframe_length = 0;
  }
}

bool peer_missed_last_iframe(int nr) {
  if (app.last_iframe_length == 0) return false;
  const int ns = (app.last_iframe[2] >> 1) & 7;
  if (nr == (ns + 1) % 8) {
    app.last_iframe_length = 0;
    return false;
  }
  return nr == ns;
}

void resend_last_iframe() {
  const int n = app.last_iframe_length;
  if (n < 6) return;
  std::array<std::uint8_t, 72> frame = app.last_iframe;
  frame[1] = own_address();
  frame[2] = static_cast<std::uint8_t>((frame[2] & 0x1E) | (app.vr << 5) | 0x10);
  store_fcs(frame.data(), 1, n - 4);
  app.last_iframe = frame;
  sir_send(frame.data(), n);
}

namespace {

// Minimum turnaround times of parameter 0x86, bit 0 (10 ms) to bit 7 (0).
constexpr std::array<std::uint16_t, 8> TURNAROUND_US = {10000, 5000, 1000, 500, 100, 50, 10, 0};

}  // namespace

void read_peer_turnaround(const std::uint8_t* params, int n) {
  for (int i = 0; i + 1 < n;) {
    const int type = params[i];
    const int length = params[i + 1];
    if (i + 2 + length > n) return;
    if (type == 0x86 && length >= 1) {
      const std::uint8_t bits = params[i + 2];
      app.peer_turnaround_us = 0;
      for (int bit = 7; bit >= 0; --bit) {
        if (bits & (1u << bit)) {
          app.peer_turnaround_us = TURNAROUND_US[static_cast<std::size_t>(bit)];
          break;
        }
      }
      return;
    }
    i += 2 + length;
  }
}

void turnaround_wait() {
  if (app.turnaround_due == 0) return;
  app.turnaround_due = 0;
  const unsigned us = app.peer_turnaround_us;
  if (us >= 1000) pc::delay(us / 1000);
  // The rest in writes to port 0x80, a microsecond each.
  for (unsigned i = 0; i < us % 1000; ++i) pc::outportb(0x80, 0);
}

void dispatch_supervisory(std::uint8_t c, void (*on_rr)()) {
  switch (c & 0x0F) {
    case 0x1: on_rr(); return;
    case 0x5: status_text(1, 24, "RNR   "); return;
    case 0x9: status_text(1, 24, "REJ   "); return;
    case 0xD: status_text(1, 24, "SREJ  "); return;
    default: return;
  }
}

void receive_byte(std::uint8_t b, void (*dispatch)()) {
  // What is sent in answer to the frame this byte ends (also the RR after a
  // bad FCS) keeps the peer's turnaround.
  if (b == EOF_BYTE) app.turnaround_due = 1;
  deframe_byte(b);
  if (app.frame_ready == 1) {
    dispatch();
    app.frame_ready = 0;
    app.rx_frame.length = 0;
  }
  app.turnaround_due = 0;
}

void link_reset() {
  uart_close();
  uart_open(DIVISOR_9600);
  app.vs = 0;
  app.vr = 0;
  app.timer_armed = 0;
  app.initiator_active = 0;
  app.escape_pending = 0;
  app.initiator_step = 0;
  app.responder_step = 0;
  app.bof_count = 0;
  app.lead_bofs = 11;
  app.frame_ready = 0;
  app.rx_frame.length = 0;
  app.peer_turnaround_us = 0;
  app.last_iframe_length = 0;
  app.responder_flags = 0;
  app.initiator_phase = INITIATOR_IDLE;
  app.initiator_flags = 0;
  app.initiator_retries = 0;
}
