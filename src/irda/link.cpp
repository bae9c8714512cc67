// What both roles of the link engine share: the RR and I-frame senders and
// the return to the unconnected state.
#include "irda/link.h"

#include <algorithm>

#include "irda/fcs.h"
#include "irda/framing.h"
#include "irda/templates.h"
#include "port/uart_driver.h"
#include "shell/app_state.h"
#include "shell/status.h"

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
  deframe_byte(b);
  if (app.frame_ready == 1) {
    dispatch();
    app.frame_ready = 0;
    app.rx_frame.length = 0;
  }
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
}
