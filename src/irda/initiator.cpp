// The initiator exchange: the PC discovers the phone, connects, asks its IAS
// server, connects to its data service, sends the picture in three data
// frames and disconnects. Every frame of the phone gets one answer, chosen by
// its control byte.
#include "irda/initiator.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "irda/fcs.h"
#include "irda/framing.h"
#include "irda/link.h"
#include "irda/payload.h"
#include "irda/templates.h"
#include "port/uart_driver.h"
#include "shell/app_state.h"
#include "shell/status.h"

namespace {

void progress(std::int16_t percent) { show_progress(1, 23, percent); }

bool long_lsaps() { return app.phone_class == 1 || app.phone_class == 2; }

template <std::size_t N>
void set_data_lsaps(std::array<std::uint8_t, N>& frame) {
  frame[3] = long_lsaps() ? 0x06 : 0x02;
  frame[4] = long_lsaps() ? 0x04 : 0x02;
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
        case 0x0F: status_text(1, 24, "DM   response"); return;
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

}  // namespace

void start_send() {
  app.bof_count = 0;
  for (std::uint8_t slot = 0; slot < 6; ++slot) {
    std::array<std::uint8_t, 28> frame = XID_DISCOVERY_SLOT;
    frame[23] = slot;
    store_fcs(frame.data(), 11, 14);
    sir_send(frame.data(), static_cast<int>(frame.size()));
  }
  sir_send(XID_DISCOVERY_FINAL.data(), static_cast<int>(XID_DISCOVERY_FINAL.size()));
  progress(10);
}

int initiator_byte(std::uint8_t b) {
  receive_byte(b, dispatch);
  return 0;
}

void on_xid_response() {
  const std::string_view name = nickname();
  if (name.find("8810") != std::string_view::npos) {
    app.phone_class = 1;
  } else if (name.find("8210") != std::string_view::npos || name.find("8850") != std::string_view::npos) {
    app.phone_class = 2;
  } else {
    app.phone_class = 0;
  }

  const std::int32_t r = pc::crt_rand();
  app.connection_address = static_cast<std::uint16_t>((r * 256 / 32768) & 0xFE);

  std::array<std::uint8_t, 46> frame = SNRM_REQUEST;
  std::copy_n(app.rx_frame.bytes.begin() + 7, 4, frame.begin() + 13);
  std::copy_n(app.rx_frame.bytes.begin() + 3, 4, frame.begin() + 17);
  frame[21] = static_cast<std::uint8_t>(app.connection_address);
  store_fcs(frame.data(), 11, 32);
  sir_send(frame.data(), static_cast<int>(frame.size()));
  progress(20);
}

void on_ua() {
  if (app.rx_frame.length >= UA_CONNECT_MIN_LENGTH) {
    uart_close();
    uart_open(DIVISOR_115200);
    app.vs = 0;
    app.vr = 0;
    pc::delay(200);
    app.timer_armed = 1;
    app.timer_start = pc::bios_ticks();
    app.lead_bofs = 1;
    send_rr();
    app.initiator_step = 0;
    progress(30);
  } else {
    uart_close();
    uart_open(DIVISOR_9600);
    app.vs = 0;
    app.vr = 0;
    app.lead_bofs = 11;
    app.initiator_step = 0;
    app.initiator_active = 0;
    app.timer_armed = 0;
    app.escape_pending = 0;
    progress(0);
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
  }
}

void initiator_script() {
  app.timer_start = pc::bios_ticks();
  switch (app.rx_frame.bytes[1]) {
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
      std::array<std::uint8_t, 10> frame = LM_CONNECT_DATA;
      if (long_lsaps()) {
        frame[3] = 0x86;
        frame[4] = 0x04;
      }
      send_iframe(frame.data(), static_cast<int>(frame.size()));
      break;
    }
    case 0x74:
      progress(70);
      set_data_lsaps(DATA_FRAME_1);
      build_data_frames();
      send_iframe(DATA_FRAME_1.data(), static_cast<int>(DATA_FRAME_1.size()));
      break;
    case 0x91:
      progress(80);
      set_data_lsaps(DATA_FRAME_2);
      send_iframe(DATA_FRAME_2.data(), static_cast<int>(DATA_FRAME_2.size()));
      break;
    case 0xB1:
      progress(90);
      set_data_lsaps(DATA_FRAME_3);
      send_iframe(DATA_FRAME_3.data(), static_cast<int>(DATA_FRAME_3.size()));
      break;
    default:
      if (app.initiator_step >= INITIATOR_LAST_STEP) {
        progress(100);
        beep();
        Frame6 frame = DISC_FRAME;
        frame[1] = static_cast<std::uint8_t>(app.connection_address | 1);
        store_fcs(frame.data(), 1, 2);
        sir_send(frame.data(), static_cast<int>(frame.size()));
        pc::delay(500);
        send_rr();
      } else {
        send_rr();
      }
      break;
  }
  ++app.initiator_step;
}
