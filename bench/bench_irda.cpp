// The hot paths of SIR framing: the frame check sequence, escaping a frame
// onto the UART, and a received byte from the queue to a dispatched frame.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "base/app_state.h"
#include "irda/fcs.h"
#include "irda/framing.h"
#include "irda/templates.h"
#include "pc/machine.h"
#include "port/uart_driver.h"

namespace {

void start_state() {
  reset_app_state();
  app.bios_port_table = 0x00400000;
  app.com_index = 1;
  app.lead_bofs = 1;
}

void BM_Fcs16(benchmark::State& state) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  for (auto _ : state) {
    std::uint16_t reg = fcs16(FCS_INIT, data.data(), static_cast<std::uint16_t>(data.size()));
    benchmark::DoNotOptimize(reg);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Fcs16)->Arg(69)->Arg(4096);

// A data frame of 69 bytes with a fair share of bytes that need escaping.
std::array<std::uint8_t, 69> data_frame() {
  auto frame = DATA_FRAME_1;
  frame[1] = 0x1D;
  frame[2] = 0x10;
  for (int i = 18; i < 66; ++i) frame[i] = static_cast<std::uint8_t>(0xB8 + i % 12);
  store_fcs(frame.data(), 1, 65);
  return frame;
}

// Escaping alone: the port is missing, so uart_send returns at once.
void BM_SirSendNoPort(benchmark::State& state) {
  pc::MachineConfig config;
  config.serial_ports = 1;
  config.echo_text_mode = false;
  config.virtual_limit = 1LL << 62;  // many frames of machine time
  pc::Machine machine(config);
  start_state();
  const auto frame = data_frame();
  for (auto _ : state) sir_send(frame.data(), static_cast<int>(frame.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_SirSendNoPort);

// Escaping and the synchronous send through the modelled UART at 115200
// bit/s (virtual time: the wire time is simulated, not waited out).
void BM_SirSendUart(benchmark::State& state) {
  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.virtual_limit = 1LL << 62;  // many frames of machine time
  pc::Machine machine(config);
  start_state();
  uart_open(DIVISOR_115200);
  const auto frame = data_frame();
  for (auto _ : state) sir_send(frame.data(), static_cast<int>(frame.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
  state.counters["machine_us_per_frame"] =
      benchmark::Counter(static_cast<double>(machine.clock.now()) / 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SirSendUart);

// A received byte: rx_pop, deframe_byte and, at the EOF, the check and the
// hand-over of the frame, as the main loop's receive pump does it.
void BM_ReceivedBytePath(benchmark::State& state) {
  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.virtual_limit = 1LL << 62;  // many frames of machine time
  pc::Machine machine(config);
  start_state();
  // The escaped data frame as it arrives, repeated to fill the queue.
  std::vector<std::uint8_t> stream;
  const auto frame = data_frame();
  stream.push_back(BOF);
  for (int i = 1; i < 68; ++i) {
    const std::uint8_t b = frame[i];
    if (b == BOF || b == EOF_BYTE || b == CE) {
      stream.push_back(CE);
      stream.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      stream.push_back(b);
    }
  }
  stream.push_back(EOF_BYTE);
  std::vector<std::uint8_t> queue_fill;
  while (queue_fill.size() + stream.size() <= 255) queue_fill.insert(queue_fill.end(), stream.begin(), stream.end());

  std::int64_t frames = 0;
  auto refill = [&] {
    std::copy(queue_fill.begin(), queue_fill.end(), app.rx_queue.begin());
    app.rx_count = static_cast<std::int16_t>(queue_fill.size());
  };
  refill();
  for (auto _ : state) {
    if (app.rx_count == 0) refill();
    deframe_byte(rx_pop());
    if (app.frame_ready == 1) {
      ++frames;
      app.frame_ready = 0;
      app.rx_frame.length = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_ReceivedBytePath);

}  // namespace
