// Arbitrary received bytes through the de-framer: nothing is stored outside
// the frame buffer, and every frame it hands on passes the check sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/app_state.h"
#include "irda/fcs.h"
#include "irda/framing.h"
#include "pc/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One machine for the run, the program state fresh for every input. The
  // machine has no UART: the RR after a damaged frame is built and escaped
  // but goes nowhere, which keeps each input to the de-framer's own work.
  static pc::Machine* machine = [] {
    pc::MachineConfig config;
    config.echo_text_mode = false;
    config.virtual_limit = 1LL << 62;
    config.serial_ports = 0;
    return new pc::Machine(config);
  }();
  (void)machine;
  reset_app_state();
  app.bios_port_table = 0x00400000;
  app.com_index = 1;
  app.lead_bofs = 11;
  // The first byte picks the role, so the RR after a damaged frame goes out
  // both as command and as response.
  if (size > 0) {
    app.initiator_active = data[0] & 1;
    app.connection_address = data[0] & 0xFE;
  }
  for (std::size_t i = 0; i < size; ++i) {
    deframe_byte(data[i]);
    if (app.rx_frame.length < 0 || app.rx_frame.length > RX_FRAME_SIZE) std::abort();
    if (app.frame_ready == 1) {
      const auto length = static_cast<std::uint16_t>(app.rx_frame.length);
      if (length == 0 || fcs16(FCS_INIT, app.rx_frame.bytes.data(), length) != FCS_GOOD) std::abort();
      app.frame_ready = 0;
      app.rx_frame.length = 0;
    }
  }
  return 0;
}
