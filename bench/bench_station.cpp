// The real-time path: the program on the host's clock sends and receives a
// group graphic through a pseudo terminal to the simulated phone in a process
// of its own (`vekpaint phone --pty`, as strict as a standard station and
// not trying again), the wall time next to the limit of the same exchange,
// and how late the program's frames came against the times the protocol
// gives them.
//
// Every byte that crossed the pseudo terminal is written down with the host
// time it crossed (bytes the program wrote leave its UART at their wire
// pace, so their time is their end) and its speed; the accounting is the
// link benchmark's (wire_account.h): wall_ms, limit_ms (every byte's wire time
// plus the pauses the program must make: 200 ms after the phone's UA, 500 ms
// after its DISC and the 80 ms slot time after each of its six discovery
// slots when it sends), phone_wait_ms and pc_wait_ms. Lateness:
//   answer_late_max_ms  the latest an answer of the program's came after the
//                  earliest moment the protocol allows it (the end of the
//                  phone's frame plus the minimum turnaround the phone asks,
//                  5 ms), over the connected exchange;
//   slot_late_max_ms  (send) the most a discovery slot frame came later than
//                  the 80 ms slot after the one before it;
//   switch_ms      (receive) from the end of the program's UA to its side of
//                  the line at 115200 bit/s; the phone sends there once the
//                  10 ms the line asks for have passed.
// Each runs on a quiet host and with threads spinning on every core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/app_state.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "host/phone_process.h"
#include "line/serial/tty_bridge.h"
#include "line/sir_codec.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "shell/main_loop.h"
#include "link_bench.h"

namespace {

constexpr std::uint16_t KEY_G = 0x2247;
constexpr pc::Nanos kSlot = 80 * pc::kMillisecond;
constexpr pc::Nanos kRequiredSendPauses = 200 * pc::kMillisecond + 500 * pc::kMillisecond + 6 * kSlot;
constexpr pc::Nanos kPhoneTurnaround = 5 * pc::kMillisecond;  // strict
const char* const kPhone = "6110,strict,slot=random,noretry";

// The host's clock as the bridge's calls read it.
pc::Nanos host_clock() { return line::TtyCalls().now(); }

struct LineByte {
  WireByte wire;
  std::uint8_t value;
};

// The bridge's calls on the pseudo terminal, every byte written down.
class RecordingCalls : public line::TtyCalls {
 public:
  explicit RecordingCalls(std::vector<LineByte>& log) : log_(log) {}
  ssize_t write(int fd, const std::uint8_t* data, std::size_t size) override {
    const ssize_t n = TtyCalls::write(fd, data, size);
    for (ssize_t i = 0; i < n; ++i) log_.push_back({{now(), speed_, true}, data[i]});
    return n;
  }
  ssize_t read(int fd, std::uint8_t* data, std::size_t size) override {
    const ssize_t n = TtyCalls::read(fd, data, size);
    for (ssize_t i = 0; i < n; ++i) log_.push_back({{now(), speed_, false}, data[i]});
    return n;
  }
  bool set_attributes(int fd, const termios& t) override {
    const bool ok = TtyCalls::set_attributes(fd, t);
    const std::uint32_t speed = cfgetospeed(&t) == B115200 ? 115200 : 9600;
    if (ok && speed != speed_) switches_.push_back({now(), speed});
    speed_ = speed;
    return ok;
  }
  struct Switch {
    pc::Nanos at;
    std::uint32_t speed;
  };
  const std::vector<Switch>& switches() const { return switches_; }

 private:
  std::vector<LineByte>& log_;
  std::uint32_t speed_ = 9600;
  std::vector<Switch> switches_;
};

// The program as far as its main loop on the host's clock, on the station's
// pseudo terminal.
class StationRig {
 public:
  StationRig(const std::string& path, std::vector<LineByte>& log) : machine_(config()) {
    line::TtyBridge::Settings settings;
    settings.path = path;
    auto calls = std::make_unique<RecordingCalls>(log);
    calls_ = calls.get();
    settings.calls = std::move(calls);
    settings.report = [](const std::string&) {};
    std::string error;
    bridge_ = line::TtyBridge::open(machine_, std::move(settings), error);
    if (!bridge_) return;
    for (int i = 0; i < 4; ++i)
      if (machine_.uart(i)) machine_.attach_serial(i, &bridge_->port(i));
    start_program();
  }
  ~StationRig() {
    for (int i = 0; i < 4; ++i)
      if (machine_.uart(i)) machine_.attach_serial(i, nullptr);
  }
  bool ready() const { return bridge_ != nullptr; }
  pc::Machine& machine() { return machine_; }
  const RecordingCalls& calls() const { return *calls_; }
  template <class Done>
  bool run_until(Done done, pc::Nanos limit = 20 * pc::kSecond) {
    return run_main_loop_until(machine_, done, limit);
  }

 private:
  static pc::MachineConfig config() {
    pc::MachineConfig c;
    c.time = pc::TimeMode::Real;
    c.echo_text_mode = false;
    return c;
  }
  pc::Machine machine_;
  RecordingCalls* calls_ = nullptr;
  std::unique_ptr<line::TtyBridge> bridge_;
};

// A frame on the line: whose, its first and last byte's times, its body.
struct Frame {
  bool from_pc;
  pc::Nanos first, last;
  std::uint32_t bits_per_second;
  std::vector<std::uint8_t> bytes;  // as on the line
  std::vector<std::uint8_t> body() const {
    line::sir::Deframer reader;
    for (std::uint8_t b : bytes)
      if (reader.take(b) && reader.frame().fcs_good) {
        const auto body = reader.frame().body();
        return {body.begin(), body.end()};
      }
    return {};
  }
};

std::vector<Frame> frames_of(std::vector<LineByte> log) {
  std::stable_sort(log.begin(), log.end(), [](const LineByte& a, const LineByte& b) { return a.wire.end < b.wire.end; });
  std::vector<Frame> frames;
  Frame open[2];
  bool started[2] = {false, false};
  for (const LineByte& b : log) {
    const int who = b.wire.from_pc ? 1 : 0;
    if (!started[who] && b.value != 0xC0) continue;  // between frames
    if (!started[who]) open[who] = {b.wire.from_pc, b.wire.end, b.wire.end, b.wire.bits_per_second, {}};
    started[who] = true;
    open[who].last = b.wire.end;
    open[who].bytes.push_back(b.value);
    if (b.value == 0xC1) {
      frames.push_back(open[who]);
      started[who] = false;
    }
  }
  std::sort(frames.begin(), frames.end(), [](const Frame& a, const Frame& b) { return a.last < b.last; });
  return frames;
}

struct Lateness {
  double answer = 0, slot = 0, switch_time = 0;
};

Lateness lateness(const std::vector<Frame>& frames, const RecordingCalls& calls) {
  Lateness l;
  const Frame* last_slot = nullptr;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    const pc::Nanos start = f.first - line::IrMedium::byte_time(f.bits_per_second);
    if (f.from_pc && i > 0 && !frames[i - 1].from_pc && f.bits_per_second == 115200 &&
        frames[i - 1].bits_per_second == 115200) {
      l.answer = std::max(l.answer, static_cast<double>(start - frames[i - 1].last - kPhoneTurnaround));
    }
    const std::vector<std::uint8_t> body = f.body();
    // The program's discovery slot frames (the final one has slot FF).
    const bool slot_frame = f.from_pc && body.size() >= 13 && body[0] == 0xFF && body[1] == 0x3F && body[12] != 0xFF;
    if (slot_frame && last_slot) l.slot = std::max(l.slot, static_cast<double>(start - last_slot->last - kSlot));
    if (slot_frame) last_slot = &f;
    if (f.from_pc && f.bits_per_second == 9600 && body.size() > 10 && body[1] == 0x73) {
      for (const auto& s : calls.switches())
        if (s.speed == 115200 && s.at >= f.last) {
          l.switch_time = static_cast<double>(s.at - f.last);
          break;
        }
    }
  }
  return l;
}

void report_lateness(benchmark::State& state, const Lateness& worst, bool send) {
  state.counters["answer_late_max_ms"] = worst.answer / 1e6;
  if (send) {
    state.counters["slot_late_max_ms"] = worst.slot / 1e6;
  } else {
    state.counters["switch_ms"] = worst.switch_time / 1e6;
  }
}

std::array<std::uint8_t, 126> bench_rows(std::int64_t n) {
  std::array<std::uint8_t, 126> rows{};
  for (int k = 0; k < 126; ++k) rows[k] = static_cast<std::uint8_t>((k * 37 + 11 + n * 53) & 0xFF);
  return rows;
}

// A directory for the run, the phone in its own process there, and, for a
// run on a busy host, threads spinning on every core.
struct StationBench {
  explicit StationBench(bool busy) : in(dir.path()), station(kPhone, dir.path() / "station") {
    host_test::write_bytes(dir.file("VEK.14"), std::vector<std::uint8_t>(18 * 126, 0));
    if (busy) load = std::make_unique<host_test::BusyThreads>(std::thread::hardware_concurrency());
  }
  // False, with the benchmark told why, when the phone did not start.
  bool ready(benchmark::State& state) {
    if (!station.started()) state.SkipWithError("vekpaint phone did not start (is vekpaint built?)");
    return station.started();
  }
  host_test::ScratchDir dir;
  host_test::InDirectory in;
  phone_process::Station station;
  std::unique_ptr<host_test::BusyThreads> load;
};

void BM_StationSend(benchmark::State& state, bool busy) {
  StationBench bench(busy);
  phone_process::Station& station = bench.station;
  if (!bench.ready(state)) return;
  Breakdown sum;
  Lateness worst;
  for (auto _ : state) {
    std::vector<LineByte> log;
    auto rig = std::make_unique<StationRig>(station.path(), log);
    const auto rows = bench_rows(state.iterations());
    picture_from_rows(rows);
    const std::size_t stored = station.saved().size();
    rig->run_until([] { return false; }, 300 * pc::kMillisecond);  // the line settles
    log.clear();
    const pc::Nanos begin = host_clock();
    rig->machine().keyboard.push(KEY_G);
    const bool ok = rig->ready() && rig->run_until([] { return app.initiator_active == 1; }) &&
                    rig->run_until([] { return app.initiator_active == 0; });
    const pc::Nanos end = host_clock();
    rig->run_until([] { return false; }, 300 * pc::kMillisecond);
    const auto saved = station.saved();
    if (!ok || saved.size() != stored + 1 || host_test::bytes_of(saved.back().string()) != host::ngg_bytes(rows)) {
      state.SkipWithError("the send did not go through");
      break;
    }
    std::vector<WireByte> wire;
    for (const LineByte& b : log) wire.push_back(b.wire);
    add(sum, account(wire, begin, end, kRequiredSendPauses));
    const Lateness l = lateness(frames_of(log), rig->calls());
    worst.answer = std::max(worst.answer, l.answer);
    worst.slot = std::max(worst.slot, l.slot);
  }
  if (state.iterations() > 0) {
    report(state, sum, "wall_ms");
    report_lateness(state, worst, true);
  }
}
BENCHMARK_CAPTURE(BM_StationSend, quiet, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_StationSend, busy_cores, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_StationReceive(benchmark::State& state, bool busy) {
  StationBench bench(busy);
  phone_process::Station& station = bench.station;
  host_test::ScratchDir& dir = bench.dir;
  if (!station.started()) {
    state.SkipWithError("vekpaint phone did not start (is vekpaint built?)");
    return;
  }
  Breakdown sum;
  Lateness worst;
  for (auto _ : state) {
    std::vector<LineByte> log;
    auto rig = std::make_unique<StationRig>(station.path(), log);
    const auto rows = bench_rows(state.iterations() + 100);
    host_test::write_bytes(dir.file("beam.ngg"), host::ngg_bytes(rows));
    rig->run_until([] { return false; }, 300 * pc::kMillisecond);
    log.clear();
    const pc::Nanos begin = host_clock();
    station.command("send " + dir.file("beam.ngg"));
    const bool ok = rig->ready() && rig->run_until([] { return app.content_kind == CONTENT_GROUP_GRAPHIC; });
    const pc::Nanos end = host_clock();
    rig->run_until([] { return false; }, 700 * pc::kMillisecond);  // the link ends
    PictureRows got{};
    picture_to_rows(got);
    if (!ok || got != rows) {
      state.SkipWithError("the receive did not go through");
      break;
    }
    std::vector<WireByte> wire;
    for (const LineByte& b : log) wire.push_back(b.wire);
    // From the phone's first byte: the command reached it a moment before.
    pc::Nanos first = end;
    for (const WireByte& w : wire) first = std::min(first, w.end);
    add(sum, account(wire, std::max(begin, first - line::IrMedium::byte_time(9600)), end, 0));
    const Lateness l = lateness(frames_of(log), rig->calls());
    worst.answer = std::max(worst.answer, l.answer);
    worst.switch_time = std::max(worst.switch_time, l.switch_time);
    app.content_kind = CONTENT_NONE;
  }
  if (state.iterations() > 0) {
    report(state, sum, "wall_ms");
    report_lateness(state, worst, false);
  }
}
BENCHMARK_CAPTURE(BM_StationReceive, quiet, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_StationReceive, busy_cores, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
