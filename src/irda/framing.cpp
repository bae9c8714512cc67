// SIR framing: outgoing frames are escaped and handed to the UART whole;
// received bytes are de-framed one at a time into app.rx_frame.
#include "irda/framing.h"

#include <algorithm>
#include <array>

#include "base/app_state.h"
#include "base/recorder.h"
#include "irda/fcs.h"
#include "irda/link.h"
#include "port/uart_driver.h"

namespace {

// The longest frame whose escaped form always fits the send buffer: at worst
// every byte but the closing EOF doubles.
constexpr int MAX_SEND_FRAME = (SEND_BUFFER_SIZE + 1) / 2;
static_assert(2 * MAX_SEND_FRAME - 1 <= SEND_BUFFER_SIZE);

constexpr bool needs_escape(std::uint8_t b) { return b == BOF || b == EOF_BYTE || b == CE; }

}  // namespace

void sir_send(const std::uint8_t* frame, int n) {
  if (frame == nullptr || n <= 0) return;
  turnaround_wait();
  if (app.recording == 1) log_sent_frame(frame, n);
  if (n > MAX_SEND_FRAME) return;

  // The leading BOFs go out unescaped: lead_bofs of them when the frame
  // begins with that many, otherwise the frame is one of the one-BOF frames
  // (an RR or UA while unconnected) and only its single BOF is. Its address
  // byte is escaped as usual even when it is 0xC0, and nothing past the
  // frame's end is read.
  int unescaped = 0;
  const int lead = app.lead_bofs;
  if (lead <= n - 1 && std::all_of(frame, frame + lead, [](std::uint8_t b) { return b == BOF; })) {
    unescaped = lead;
  } else if (n > 1 && frame[0] == BOF) {
    unescaped = 1;
  }

  std::array<std::uint8_t, SEND_BUFFER_SIZE> buffer;
  int out = 0;
  for (int i = 0; i < unescaped; ++i) buffer[out++] = frame[i];
  for (int i = unescaped; i < n - 1; ++i) {
    const std::uint8_t b = frame[i];
    if (needs_escape(b)) {
      buffer[out++] = CE;
      buffer[out++] = static_cast<std::uint8_t>(b ^ 0x20);
    } else {
      buffer[out++] = b;
    }
  }
  buffer[out++] = frame[n - 1];
  uart_send(buffer.data(), static_cast<std::uint16_t>(out));
}

namespace {

void store_received(std::uint8_t b) {
  RxFrame& rx = app.rx_frame;
  if (app.escape_pending == 1) {
    b = static_cast<std::uint8_t>(b ^ 0x20);
    app.escape_pending = 0;
  }
  rx.bytes[static_cast<std::size_t>(rx.length)] = b;
  ++rx.length;
}

}  // namespace

void deframe_byte(std::uint8_t b) {
  if (app.frame_ready != 0) return;
  RxFrame& rx = app.rx_frame;

  if (rx.length <= 0) {
    // Hunting for the start of a frame.
    rx.length = 0;
    if (b == BOF) {
      if (app.bof_count < 0xFFFF) ++app.bof_count;
    } else if (app.bof_count == 0) {
      // Not after a BOF: ignored.
    } else if (b == CE) {
      app.escape_pending = 1;
    } else {
      store_received(b);  // the address byte; bof_count keeps its value
    }
    return;
  }

  // Inside a frame.
  if (b == CE) {
    app.escape_pending = 1;
  } else if (b == EOF_BYTE) {
    // An escape cut short by the EOF belongs to this frame only; it must not
    // alter the first byte of the next one.
    app.escape_pending = 0;
    if (fcs16(FCS_INIT, rx.bytes.data(), static_cast<std::uint16_t>(rx.length)) == FCS_GOOD) {
      app.frame_ready = 1;
    } else {
      // Dropped. On a connection the RR tells the peer that nothing new
      // arrived; a station with no connection stays silent.
      rx.length = 0;
      if (app.connected == 1) send_rr();
    }
  } else if (rx.length >= RX_FRAME_SIZE) {
    // Longer than any frame can be: dropped, and the rest of it is ignored
    // until the next BOF.
    rx.length = 0;
    app.escape_pending = 0;
    app.bof_count = 0;
  } else {
    store_received(b);
    app.bof_count = 0;
  }
}
