// The serial line's byte path on the virtual PC: a frame written to COM1's
// UART, through its SIR transceiver and the IR medium to COM2's transceiver
// and UART, taken by a receive interrupt handler.
//
// In real time the PC has to carry 11,520 bytes a second at 115200 bit/s;
// the host cost of one byte through the whole path should stay far below its
// wire time of 86.8 us (the counter "wire_share" is host time / wire time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "line/ir_medium.h"
#include "line/sir_transceiver.h"
#include "pc/machine.h"
#include "pc/services.h"

namespace {

constexpr std::uint16_t kCom1 = 0x3F8, kCom2 = 0x2F8;
std::size_t g_received = 0;

void com2_isr() {
  while (!(pc::inportb(kCom2 + 2) & 0x01)) {
    if (pc::inportb(kCom2 + 5) & 0x01) {
      pc::inportb(kCom2);
      ++g_received;
    }
  }
  pc::outportb(0x20, 0x20);
}

void io_delay(int n) {
  for (int i = 0; i < n; ++i) pc::outportb(0x80, 0);
}

// Opens a port at 115200 bit/s the way the program does after 9600.
void open_115200(std::uint16_t base) {
  pc::outportb(base + 4, 0x01);
  io_delay(10);
  pc::outportb(base, 0x00);  // the control byte, still at 9600 bit/s
  io_delay(2000);
  pc::outportb(base + 4, 0x03);
  pc::outportb(base + 3, 0x83);
  pc::outportb(base, 1);
  pc::outportb(base + 1, 0);
  pc::outportb(base + 3, 0x03);
  pc::outportb(base + 2, 0x07);
  pc::outportb(base + 4, 0x0B);
  pc::outportb(base + 1, 0x05);
}

void BM_FrameThroughTwoTransceivers(benchmark::State& state) {
  pc::MachineConfig config;
  config.virtual_limit = 1'000'000 * pc::kSecond;
  pc::Machine m(config);
  line::IrMedium medium;
  line::SirTransceiver com1_ir(m, medium), com2_ir(m, medium);
  m.attach_serial(0, &com1_ir);
  m.attach_serial(1, &com2_ir);
  pc::setvect(0x0B, com2_isr);
  pc::outportb(0x21, static_cast<std::uint8_t>(pc::inportb(0x21) & ~0x08));
  open_115200(kCom1);
  open_115200(kCom2);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 13);
  g_received = 0;
  for (auto _ : state) {
    for (std::uint8_t b : frame) {
      pc::outportb(kCom1, b);
      while (pc::inportb(kCom1 + 5) != 0x60) {
      }
    }
  }
  m.attach_serial(0, nullptr);
  m.attach_serial(1, nullptr);
  if (g_received != frame.size() * state.iterations()) state.SkipWithError("bytes lost on the way");
  state.SetItemsProcessed(static_cast<std::int64_t>(frame.size() * state.iterations()));
  state.counters["wire_share"] = benchmark::Counter(
      static_cast<double>(frame.size() * state.iterations()) * 86.8e-6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameThroughTwoTransceivers)->Arg(64)->Arg(400);

}  // namespace
