// Arbitrary frames through both byte receivers and their dispatch: nothing
// is read or written outside the program's buffers and nothing hangs. The
// input is a role byte and then frame bodies separated by 0xC1; each body is
// given its check sequence and SIR coding, so the fuzzer reaches the scripts
// instead of stopping at the FCS.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/app_state.h"
#include "editor/screen.h"
#include "irda/fcs.h"
#include "irda/initiator.h"
#include "irda/responder.h"
#include "irda/templates.h"
#include "pc/machine.h"
#include "port/uart_driver.h"

namespace {

void feed(const std::vector<std::uint8_t>& body, bool initiator) {
  std::vector<std::uint8_t> frame = body;
  const auto fcs = static_cast<std::uint16_t>(~fcs16(FCS_INIT, frame.data(), static_cast<std::uint16_t>(frame.size())));
  frame.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
  frame.push_back(static_cast<std::uint8_t>(fcs >> 8));
  auto give = [&](std::uint8_t b) {
    // The role can change inside the scripts (the UA that ends a send).
    if (initiator && app.initiator_active == 1) {
      initiator_byte(b);
    } else {
      responder_byte(b);
    }
  };
  give(0xC0);
  for (std::uint8_t b : frame) {
    if (b == 0xC0 || b == 0xC1 || b == 0x7D) {
      give(0x7D);
      give(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      give(b);
    }
  }
  give(0xC1);
  if (app.content_length >= CONTENT_BUFFER_SIZE) std::abort();
  if (app.rx_frame.length < 0 || app.rx_frame.length > RX_FRAME_SIZE) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static pc::Machine* machine = [] {
    pc::MachineConfig config;
    config.echo_text_mode = false;
    config.virtual_limit = 1LL << 62;
    // No UART: the frames the scripts answer with go nowhere, which keeps
    // each input to the receivers' own work.
    config.serial_ports = 0;
    return new pc::Machine(config);
  }();
  (void)machine;
  if (size == 0) return 0;
  pc::setvect(0x0B, pc::default_interrupt_handler);
  reset_app_state();
  reset_data_frames();
  app.bios_port_table = 0x00400000;
  app.com_index = 1;
  app.lead_bofs = 11;
  app.connection_address = 0x1C;
  app.send_as = static_cast<std::uint16_t>(1 + (data[0] >> 7));
  app.initiator_active = data[0] & 1;
  set_video_mode(0x13);
  uart_open(DIVISOR_9600);
  const bool initiator = app.initiator_active == 1;
  std::vector<std::uint8_t> body;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0xC1) {
      feed(body, initiator);
      body.clear();
    } else if (body.size() < 300) {
      body.push_back(data[i]);
    }
  }
  if (!body.empty()) feed(body, initiator);
  uart_close();
  return 0;
}
