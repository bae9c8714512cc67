// The noise series: a hundred sends and a hundred receives against the
// simulated Nokia 6110 (answering in a random slot) through an infrared
// medium that flips bits at 1e-4, 1e-3 and 3e-3, one transfer after the
// other on one program, each with a picture of its own (the series of
// tests/e2e/transfer_series.h, which the tests run too).
//   delivered   the share that arrived exactly (the phone's data service
//               took the picture once, or the program shows it), with no
//               failure text
//   failed      the share that ended with the failure text (sends) or the
//               old picture (receives)
//   wrong       a wrong picture, or a failure not told: must be 0
//   hung        not over within a minute of machine time: must be 0
//   machine_ms  machine time per transfer
// The host time columns are what the hundred transfers cost the CPU.
#include <benchmark/benchmark.h>

#include <string>

#include "e2e/program_run.h"
#include "e2e/transfer_series.h"
#include "line/phone/sim_phone.h"

namespace {

constexpr int kTransfers = 100;

void BM_NoiseSeries(benchmark::State& state, bool pc_to_phone, const char* rate) {
  e2e::Tally sum;
  double machine = 0;
  for (auto _ : state) {
    e2e::ProgramRun run(std::string("phone:6110,slot=random,ber=") + rate + ",seed=" + (pc_to_phone ? "41" : "42"));
    run.start();
    auto& phone = dynamic_cast<line::SimPhone&>(run.phone());
    const pc::Nanos begin = run.machine().clock.now();
    const e2e::Tally t = e2e::transfers(run, phone, pc_to_phone, kTransfers, pc_to_phone ? 1000u : 5000u);
    machine += static_cast<double>(run.machine().clock.now() - begin);
    sum.delivered += t.delivered;
    sum.failed += t.failed;
    sum.wrong += t.wrong;
    sum.hang += t.hang;
  }
  const double n = sum.total() > 0 ? sum.total() : 1;
  state.counters["delivered"] = sum.delivered / n;
  state.counters["failed"] = sum.failed / n;
  state.counters["wrong"] = sum.wrong;
  state.counters["hung"] = sum.hang;
  state.counters["machine_ms"] = machine / n / 1e6;
  if (sum.wrong > 0 || sum.hang > 0) state.SkipWithError(("a transfer went wrong: " + sum.text()).c_str());
}

BENCHMARK_CAPTURE(BM_NoiseSeries, send_1e_4, true, "1e-4")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoiseSeries, send_1e_3, true, "1e-3")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoiseSeries, send_3e_3, true, "3e-3")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoiseSeries, receive_1e_4, false, "1e-4")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoiseSeries, receive_1e_3, false, "1e-3")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NoiseSeries, receive_3e_3, false, "3e-3")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
