// A whole group-graphic send to the simulated phone and a whole receive from
// it, in machine time, next to the physical limit of the same exchange, and
// the host CPU one whole transfer costs (the benchmark's own time columns).
//
// The limit is every byte that actually went over the IR medium, both ways,
// at the speed it went at, plus the pauses the program must make: 200 ms after
// the phone's UA to the SNRM and 500 ms after its own DISC when it sends;
// none when it receives. The medium is split in two halves joined by a relay
// so each byte is known to be the PC's or the phone's. Where the medium is
// idle, the wait is charged to whoever sends next:
//   phone_wait_ms  the phone's turnaround before each frame and its discovery
//                  slot timing (the peer's, not the program's); of it
//   phone_wait_9600_ms  before frames at 9600 bit/s: discovery and connection;
//                  the rest is the turnaround the phone keeps at 115200 bit/s,
//                  at least the minimum turnaround time (5 ms) that the
//                  program's connection parameters ask of it;
//   pc_wait_ms     the program between a frame it received and its answer:
//                  the pauses above, the transceiver's speed switching (10000
//                  + 200 + 20 writes to port 0x80 for 9600 bit/s, 10 + 2000
//                  for 115200) and the main-loop passes;
//   pc_other_ms    pc_wait_ms without the required pauses.
// vs_limit is machine time / limit; vs_peer is machine time / (limit +
// phone_wait), the share the program itself adds with this phone.
//
// Each transfer runs against the phone as it comes, and against a phone
// with some of the ways of a standard station (line/phone_options.h): one
// that answers discovery in a random slot (drawn anew for each transfer),
// and one that asks for a 5 ms minimum turnaround, which the program then
// keeps before each of its answers. The program keeps the phone's own
// minimum turnaround (0.1 ms for the phone as it comes) in every case;
// pc_turnaround_ms is what those waits cost it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/recorder.h"
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "irda/templates.h"
#include "line/ir_medium.h"
#include "line/phone/sim_phone.h"
#include "line/sir_transceiver.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "port/uart_driver.h"
#include "shell/config.h"
#include "shell/main_loop.h"
#include "link_bench.h"

namespace {

constexpr std::uint16_t KEY_G = 0x2247;
// 200 ms after the phone's UA and 500 ms after the DISC. The slot time the
// program leaves after each discovery slot frame (80 ms) is not counted:
// the phone's answer and the slot frames' last bytes fall inside it, so it
// is part of pc_wait_ms.
constexpr pc::Nanos kRequiredSendPauses = 200 * pc::kMillisecond + 500 * pc::kMillisecond;

// A working directory with an empty picture bank for the editor screen.
class LinkBenchDir {
 public:
  LinkBenchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vekbench-link-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    std::filesystem::current_path(dir_);
    std::ofstream("VEK.14", std::ios::binary) << std::string(18 * 126, '\0');
  }
  ~LinkBenchDir() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(dir_, ignored);
  }
  LinkBenchDir(const LinkBenchDir&) = delete;
  LinkBenchDir& operator=(const LinkBenchDir&) = delete;

 private:
  std::filesystem::path previous_, dir_;
};

// Joins the PC's half of the medium to the phone's, writing down every byte
// that crosses.
class Relay : public line::IrEndpoint {
 public:
  Relay(pc::Machine& machine, line::IrMedium& here, line::IrMedium& there, bool from_pc,
        std::vector<WireByte>& log)
      : machine_(machine), here_(here), there_(there), from_pc_(from_pc), log_(log) {
    here_.join(this);
  }
  ~Relay() override { here_.leave(this); }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;
  void pair(Relay* other) { other_ = other; }
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    log_.push_back({machine_.clock.now(), bits_per_second, from_pc_});
    there_.transmit(other_, byte, bits_per_second);
  }

 private:
  pc::Machine& machine_;
  line::IrMedium& here_;
  line::IrMedium& there_;
  bool from_pc_;
  std::vector<WireByte>& log_;
  Relay* other_ = nullptr;
};

// The program started as far as its main loop, with a SIR transceiver on
// every port and a Nokia 6110 on the other half of the medium.
class LinkRig {
 public:
  explicit LinkRig(const std::string& options = {}) : machine_(config()) {
    for (int i = 0; i < 4; ++i) {
      if (!machine_.uart(i)) continue;
      transceivers_.push_back(std::make_unique<line::SirTransceiver>(machine_, pc_side_));
      machine_.attach_serial(i, transceivers_.back().get());
      ports_.push_back(i);
    }
    pc_relay_ = std::make_unique<Relay>(machine_, pc_side_, phone_side_, true, wire_);
    phone_relay_ = std::make_unique<Relay>(machine_, phone_side_, pc_side_, false, wire_);
    pc_relay_->pair(phone_relay_.get());
    phone_relay_->pair(pc_relay_.get());
    phone_ = std::make_unique<line::SimPhone>(machine_, phone_side_, *line::phone_model("6110"));
    std::string error;
    if (!options.empty()) phone_->configure(options, error);

    start_program();
  }
  ~LinkRig() {
    for (int i : ports_) machine_.attach_serial(i, nullptr);
  }
  LinkRig(const LinkRig&) = delete;
  LinkRig& operator=(const LinkRig&) = delete;

  pc::Machine& machine() { return machine_; }
  line::SimPhone& phone() { return *phone_; }
  const std::vector<WireByte>& wire() const { return wire_; }

  // Main-loop passes until `done`; false when a minute of machine time passes first.
  template <class Done>
  bool run_until(Done done) {
    return run_main_loop_until(machine_, done, 60 * pc::kSecond);
  }

 private:
  static pc::MachineConfig config() {
    pc::MachineConfig c;
    c.echo_text_mode = false;
    c.virtual_limit = std::numeric_limits<pc::Nanos>::max() / 4;
    return c;
  }

  pc::Machine machine_;
  line::IrMedium pc_side_, phone_side_;
  std::vector<std::unique_ptr<line::SirTransceiver>> transceivers_;
  std::vector<int> ports_;
  std::vector<WireByte> wire_;
  std::unique_ptr<Relay> pc_relay_, phone_relay_;
  std::unique_ptr<line::SimPhone> phone_;
};

std::array<std::uint8_t, 126> bench_rows() {
  std::array<std::uint8_t, 126> rows{};
  for (int k = 0; k < 126; ++k) rows[k] = static_cast<std::uint8_t>((k * 37 + 11) & 0xFF);
  return rows;
}

// The phone's options for one transfer: a seed of its own for each, so a
// random slot is drawn anew.
std::string options_for(const char* options, std::int64_t transfer) {
  if (options[0] == '\0') return {};
  return std::string(options) + ",seed=" + std::to_string(transfer);
}

// The minimum turnaround the program kept before its answers: the phone's
// demand (from its SNRM or UA) for every frame the program sent while
// connected that followed a frame of the phone.
double turnaround_cost(const std::vector<WireByte>& wire, const line::SimPhone& phone) {
  const int ms = phone.options().turnaround_ms;
  const double each = ms > 0 ? ms * 1e6 : 100e3;
  std::vector<WireByte> bytes = wire;
  std::sort(bytes.begin(), bytes.end(), [](const WireByte& x, const WireByte& y) { return x.end < y.end; });
  double total = 0;
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    if (bytes[i].from_pc && !bytes[i - 1].from_pc && bytes[i].bits_per_second == 115200) total += each;
  }
  return total;
}

// The program sends the picture as a group graphic (key G), from the key
// press to the phone's UA to the DISC having ended the exchange.
void BM_LinkSendGroupGraphic(benchmark::State& state, const char* options) {
  LinkBenchDir dir;
  const auto rows = bench_rows();
  Breakdown sum;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<LinkRig>(options_for(options, state.iterations()));
    picture_from_rows(rows);
    state.ResumeTiming();
    const pc::Nanos begin = rig->machine().clock.now();
    rig->machine().keyboard.push(KEY_G);
    const bool ok = rig->run_until([] { return app.initiator_active == 1; }) &&
                    rig->run_until([] { return app.initiator_active == 0; });
    const pc::Nanos end = rig->machine().clock.now();
    state.PauseTiming();
    const auto got = rig->phone().last_picture();
    if (!ok || !got || got->rows != rows || !rig->phone().errors().empty()) {
      state.SkipWithError("the send did not go through cleanly");
      break;
    }
    Breakdown b = account(rig->wire(), begin, end, kRequiredSendPauses);
    b.pc_turnaround = turnaround_cost(rig->wire(), rig->phone());
    add(sum, b);
    rig.reset();
    state.ResumeTiming();
  }
  if (state.iterations() > 0) report(state, sum, "machine_ms");
}
BENCHMARK_CAPTURE(BM_LinkSendGroupGraphic, phone, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinkSendGroupGraphic, random_slot, "slot=random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinkSendGroupGraphic, turnaround_5ms, "turnaround=5")->Unit(benchmark::kMillisecond);

// The phone beams a group graphic, from its first discovery frame being
// queued to the program having classified the content after the link ended.
void BM_LinkReceiveGroupGraphic(benchmark::State& state, const char* options) {
  LinkBenchDir dir;
  const auto rows = bench_rows();
  Breakdown sum;
  for (auto _ : state) {
    state.PauseTiming();
    auto rig = std::make_unique<LinkRig>(options_for(options, state.iterations()));
    state.ResumeTiming();
    const pc::Nanos begin = rig->machine().clock.now();
    rig->phone().send_group_graphic(rows);
    const bool ok = rig->run_until([] { return app.content_kind == CONTENT_GROUP_GRAPHIC; });
    const pc::Nanos end = rig->machine().clock.now();
    state.PauseTiming();
    PictureRows got{};
    picture_to_rows(got);
    if (!ok || got != rows || !rig->phone().errors().empty()) {
      state.SkipWithError("the receive did not go through cleanly");
      break;
    }
    Breakdown b = account(rig->wire(), begin, end, 0);
    b.pc_turnaround = turnaround_cost(rig->wire(), rig->phone());
    add(sum, b);
    rig.reset();
    state.ResumeTiming();
  }
  if (state.iterations() > 0) report(state, sum, "machine_ms");
}
BENCHMARK_CAPTURE(BM_LinkReceiveGroupGraphic, phone, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinkReceiveGroupGraphic, random_slot, "slot=random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LinkReceiveGroupGraphic, turnaround_5ms, "turnaround=5")->Unit(benchmark::kMillisecond);

}  // namespace
