// The PC layer's hot paths: what the main loop calls several times per pass.
#include <benchmark/benchmark.h>

#include "pc/machine.h"

namespace {

pc::MachineConfig bench_config() {
  pc::MachineConfig config;
  config.virtual_limit = 1'000'000 * pc::kSecond;  // plenty for any run length
  return config;
}

// A UART register read (the line status register of COM1).
void BM_PortRead(benchmark::State& state) {
  pc::Machine m(bench_config());
  for (auto _ : state) benchmark::DoNotOptimize(pc::inportb(0x3FD));
}
BENCHMARK(BM_PortRead);

// A port read of a register with no device behind it.
void BM_PortReadUnmapped(benchmark::State& state) {
  pc::Machine m(bench_config());
  for (auto _ : state) benchmark::DoNotOptimize(pc::inportb(0x300));
}
BENCHMARK(BM_PortReadUnmapped);

void BM_PortWriteDelay(benchmark::State& state) {
  pc::Machine m(bench_config());
  for (auto _ : state) pc::outportb(0x80, 0);
}
BENCHMARK(BM_PortWriteDelay);

// BIOS key test with an empty buffer (the usual case in the main loop).
void BM_BiosKeyReady(benchmark::State& state) {
  pc::Machine m(bench_config());
  for (auto _ : state) benchmark::DoNotOptimize(pc::bios_key_ready());
}
BENCHMARK(BM_BiosKeyReady);

void BM_BiosTicks(benchmark::State& state) {
  pc::Machine m(bench_config());
  for (auto _ : state) benchmark::DoNotOptimize(pc::bios_ticks());
}
BENCHMARK(BM_BiosTicks);

// One idle main-loop pass: key test, line status, mouse read, tick read.
void BM_IdleMainLoopPass(benchmark::State& state) {
  pc::Machine m(bench_config());
  for (auto _ : state) {
    benchmark::DoNotOptimize(pc::bios_key_ready());
    benchmark::DoNotOptimize(pc::inportb(0x3FD));
    std::uint16_t ax = 3, bx = 0, cx = 0, dx = 0;
    pc::int33(ax, bx, cx, dx);
    benchmark::DoNotOptimize(cx);
    benchmark::DoNotOptimize(pc::bios_ticks());
  }
}
BENCHMARK(BM_IdleMainLoopPass);

// Real time: a key test that finds a key (so the program never counts as idle
// and never sleeps) pays for the host clock only now and then.
void BM_BiosKeyReadyRealTime(benchmark::State& state) {
  pc::MachineConfig config = bench_config();
  config.time = pc::TimeMode::Real;
  pc::Machine m(config);
  m.keyboard.push(0x1C0D);
  for (auto _ : state) benchmark::DoNotOptimize(pc::bios_key_ready());
}
BENCHMARK(BM_BiosKeyReadyRealTime);

// The paced clock alone: one service's cost, with the host clock read when
// the machine has reached the last reading.
void BM_PacedClockAdvance(benchmark::State& state) {
  pc::Clock clock(pc::TimeMode::Real);
  for (auto _ : state) {
    clock.advance(pc::kMicrosecond);
    benchmark::DoNotOptimize(clock.now());
  }
}
BENCHMARK(BM_PacedClockAdvance);

}  // namespace
