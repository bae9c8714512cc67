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
// Link disconnect times of parameter 0x08, bit 0 (3 s) to bit 7 (40 s).
constexpr std::array<std::uint16_t, 8> DISCONNECT_S = {3, 8, 12, 16, 20, 25, 30, 40};
// The PC's speeds by baud-rate bit: bit 1 9600 to bit 5 115200 bit/s.
struct SpeedDivisor {
  std::uint8_t bit, divisor;
};
constexpr SpeedDivisor SPEED_DIVISORS[] = {{0x20, DIVISOR_115200}, {0x10, DIVISOR_57600}, {0x08, DIVISOR_38400},
                                           {0x04, DIVISOR_19200},  {0x02, DIVISOR_9600}};
constexpr std::uint8_t BAUD_9600 = 0x02;
constexpr std::uint8_t PARAM_BAUD = 0x01, PARAM_MIN_TURNAROUND = 0x86, PARAM_DISCONNECT = 0x08;

int highest_bit(unsigned bits) {
  for (int bit = 7; bit >= 0; --bit) {
    if (bits & (1u << bit)) return bit;
  }
  return -1;
}

}  // namespace

std::uint8_t own_baud_bits() {
  const std::uint8_t line = pc::serial_port_speeds(app.com_index);
  return static_cast<std::uint8_t>((NEGOTIATION_PARAMETERS[2] & line) | BAUD_9600);
}

void offer_own_speeds(std::uint8_t* params) { params[2] = own_baud_bits(); }

std::uint8_t fastest_divisor(std::uint8_t baud_bits, std::uint8_t slower_than) {
  for (const SpeedDivisor& s : SPEED_DIVISORS) {
    if ((baud_bits & s.bit) && s.divisor > slower_than) return s.divisor;
  }
  return 0;
}

void read_peer_params(const std::uint8_t* params, int n) {
  app.peer_turnaround_us = 0;
  app.peer_baud_bits = BAUD_9600;
  app.peer_disconnect_bits = 0x01;
  for (int i = 0; i + 1 < n;) {
    const int type = params[i];
    const int length = params[i + 1];
    if (i + 2 + length > n) break;
    const std::uint8_t bits = length >= 1 ? params[i + 2] : 0;
    if (type == PARAM_MIN_TURNAROUND && length >= 1) {
      const int bit = highest_bit(bits);
      app.peer_turnaround_us = bit >= 0 ? TURNAROUND_US[static_cast<std::size_t>(bit)] : 0;
    } else if (type == PARAM_BAUD && length >= 1) {
      app.peer_baud_bits = bits;  // a second byte holds only speeds above the PC's
    } else if (type == PARAM_DISCONNECT && length >= 1) {
      app.peer_disconnect_bits = bits;
    }
    i += 2 + length;
  }
  const std::uint8_t divisor = fastest_divisor(static_cast<std::uint8_t>(own_baud_bits() & app.peer_baud_bits));
  app.link_divisor = divisor != 0 ? divisor : DIVISOR_9600;
  const int bit = highest_bit(static_cast<unsigned>(NEGOTIATION_PARAMETERS[20] & app.peer_disconnect_bits));
  app.link_disconnect_s = bit >= 0 ? DISCONNECT_S[static_cast<std::size_t>(bit)] : DISCONNECT_S[0];
}

void connection_up() {
  app.connected = 1;
  app.link_heard = 0;
  app.link_up_at = pc::bios_ticks();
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

void link_down() {
  uart_close();
  uart_open(DIVISOR_9600);
  app.vs = 0;
  app.vr = 0;
  app.lead_bofs = 11;
  app.last_iframe_length = 0;
  app.peer_turnaround_us = 0;
  app.connected = 0;
  app.link_divisor = 0;
}

void link_reset() {
  link_down();
  app.timer_armed = 0;
  app.initiator_active = 0;
  app.escape_pending = 0;
  app.initiator_step = 0;
  app.responder_step = 0;
  app.bof_count = 0;
  app.frame_ready = 0;
  app.rx_frame.length = 0;
  app.responder_flags = 0;
  app.initiator_phase = INITIATOR_IDLE;
  app.initiator_flags = 0;
  app.initiator_retries = 0;
}
