#pragma once
// What the link benchmarks share: the program started as far as its main
// loop, and the accounting of one transfer's time (every byte that crossed
// the line with its speed and whose it was, the time it took on the wire, and
// where the rest went; see bench_link.cpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/app_state.h"
#include "base/recorder.h"
#include "editor/editor_screen.h"
#include "irda/templates.h"
#include "line/ir_medium.h"
#include "pc/clock.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "port/uart_driver.h"
#include "shell/config.h"
#include "shell/main_loop.h"

// Main-loop passes until `done`; false when `limit` of machine time passes
// first or the program ends.
template <class Done>
bool run_main_loop_until(pc::Machine& machine, Done done, pc::Nanos limit) {
  const pc::Nanos end = machine.clock.now() + limit;
  while (!done()) {
    if (machine.clock.now() > end || !main_loop_pass()) return false;
  }
  return true;
}

// The program's start-up as far as its main loop, on the machine that is
// current, with its port open at 9600 bit/s.
inline void start_program() {
  pc::setvect(0x0B, pc::default_interrupt_handler);
  pc::setvect(0x0C, pc::default_interrupt_handler);
  reset_app_state();
  reset_data_frames();
  load_config();
  mouse_reset();
  redraw_editor();
  recorder_clear_column();
  app.bios_port_table = 0x00400000;
  uart_open(DIVISOR_9600);
  main_loop_init();
}

// One byte on the medium: when its stop bit ended, its speed, whose it was.
struct WireByte {
  pc::Nanos end;
  std::uint32_t bits_per_second;
  bool from_pc;
};

// Where the machine time of one transfer went.
struct Breakdown {
  double machine = 0, wire_pc = 0, wire_phone = 0, pauses = 0, phone_wait = 0, phone_wait_9600 = 0, pc_wait = 0,
         overlap = 0, pc_turnaround = 0;
  double limit() const { return wire_pc + wire_phone + pauses; }
};

inline Breakdown account(const std::vector<WireByte>& wire, pc::Nanos begin, pc::Nanos end, pc::Nanos pauses) {
  Breakdown b;
  b.machine = static_cast<double>(end - begin);
  b.pauses = static_cast<double>(pauses);
  std::vector<WireByte> bytes = wire;
  std::sort(bytes.begin(), bytes.end(), [](const WireByte& x, const WireByte& y) { return x.end < y.end; });
  pc::Nanos busy_until = begin;
  for (const WireByte& w : bytes) {
    const pc::Nanos time = line::IrMedium::byte_time(w.bits_per_second);
    const pc::Nanos start = w.end - time;
    (w.from_pc ? b.wire_pc : b.wire_phone) += static_cast<double>(time);
    if (start > busy_until) {
      const double idle = static_cast<double>(start - busy_until);
      (w.from_pc ? b.pc_wait : b.phone_wait) += idle;
      if (!w.from_pc && w.bits_per_second == 9600) b.phone_wait_9600 += idle;
    } else {
      b.overlap += static_cast<double>(std::min(busy_until, w.end) - start);
    }
    busy_until = std::max(busy_until, w.end);
  }
  if (end > busy_until) b.pc_wait += static_cast<double>(end - busy_until);  // the program ending the exchange
  return b;
}

// `time_name`: the counter the transfer's own time goes to.
inline void report(benchmark::State& state, const Breakdown& sum, const char* time_name) {
  const double n = static_cast<double>(state.iterations());
  auto ms = [&](double nanos) { return nanos / n / 1e6; };
  state.counters[time_name] = ms(sum.machine);
  state.counters["limit_ms"] = ms(sum.limit());
  state.counters["vs_limit"] = sum.machine / sum.limit();
  state.counters["vs_peer"] = sum.machine / (sum.limit() + sum.phone_wait);
  state.counters["wire_pc_ms"] = ms(sum.wire_pc);
  state.counters["wire_phone_ms"] = ms(sum.wire_phone);
  state.counters["pauses_ms"] = ms(sum.pauses);
  state.counters["phone_wait_ms"] = ms(sum.phone_wait);
  state.counters["phone_wait_9600_ms"] = ms(sum.phone_wait_9600);
  state.counters["pc_wait_ms"] = ms(sum.pc_wait);
  state.counters["pc_other_ms"] = ms(sum.pc_wait - sum.pauses);
  state.counters["overlap_ms"] = ms(sum.overlap);
  state.counters["pc_turnaround_ms"] = ms(sum.pc_turnaround);
}

inline void add(Breakdown& sum, const Breakdown& b) {
  sum.machine += b.machine;
  sum.wire_pc += b.wire_pc;
  sum.wire_phone += b.wire_phone;
  sum.pauses += b.pauses;
  sum.phone_wait += b.phone_wait;
  sum.phone_wait_9600 += b.phone_wait_9600;
  sum.pc_wait += b.pc_wait;
  sum.overlap += b.overlap;
  sum.pc_turnaround += b.pc_turnaround;
}

