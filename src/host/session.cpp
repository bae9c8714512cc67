#include "host/session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "host/real_time_priority.h"
#include "host/scenario/scenario.h"
#include "host/scenario/scenario_player.h"
#include "host/stop_signals.h"
#include "pc/uart.h"
#ifdef VEK_WINDOW
#include "host/window/window.h"
#endif

namespace host {
namespace fs = std::filesystem;

namespace {

// The front end of a run without a window: nothing to show; on the host's
// clock it sleeps while the program has nothing to do.
class HeadlessHost : public pc::HostHooks {
 public:
  explicit HeadlessHost(pc::Machine& machine) : machine_(machine) {}
  void idle(pc::Nanos until) override {
    pc::Nanos now = machine_.clock.now();
    pc::Nanos sleep = std::min(until - now, 2 * pc::kMillisecond);
    if (sleep > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(sleep));
  }

 private:
  pc::Machine& machine_;
};

// A front end that is late on purpose, for tests of real time under load:
// after every frame interval of host time (16 ms, about 60 frames a second)
// the front end takes `stall` longer than it should, as a slow screen
// conversion or a descheduled process would. The machine's devices must wait
// for the program meanwhile instead of overrunning its UART.
class StallingHost : public pc::HostHooks {
 public:
  StallingHost(std::unique_ptr<pc::HostHooks> inner, std::chrono::milliseconds stall)
      : inner_(std::move(inner)), stall_(stall) {}
  void bell() override { inner_->bell(); }
  void pump() override {
    inner_->pump();
    stall();
  }
  void idle(pc::Nanos until) override {
    inner_->idle(until);
    stall();
  }

 private:
  void stall() {
    if (std::chrono::steady_clock::now() < next_stall_) return;
    std::this_thread::sleep_for(stall_);
    next_stall_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
  }
  std::unique_ptr<pc::HostHooks> inner_;
  std::chrono::milliseconds stall_;
  std::chrono::steady_clock::time_point next_stall_{};
};

// VEKPAINT_FRONT_END_STALL_MS=N (1 to 1000) makes a real-time run's front
// end stall N ms after every frame (StallingHost); read only here.
std::chrono::milliseconds front_end_stall() {
  const char* text = std::getenv("VEKPAINT_FRONT_END_STALL_MS");
  if (text == nullptr) return std::chrono::milliseconds(0);
  char* end = nullptr;
  const long ms = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || ms < 1 || ms > 1000) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(ms);
}

// Puts the working directory back when the run ends.
class DirectoryGuard {
 public:
  explicit DirectoryGuard(fs::path saved) : saved_(std::move(saved)) {}
  ~DirectoryGuard() {
    std::error_code ec;
    if (!saved_.empty()) fs::current_path(saved_, ec);
  }
  DirectoryGuard(const DirectoryGuard&) = delete;
  DirectoryGuard& operator=(const DirectoryGuard&) = delete;

 private:
  fs::path saved_;
};

void complain(const std::string& message) {
  std::fprintf(stderr, "vekpaint: %s\n", message.c_str());
}

bool load_script(const Options& options, const fs::path& base, Scenario& scenario) {
  // A directory opens as a stream that reads as empty: no scenario at all.
  std::error_code ec;
  if (fs::is_directory(options.script, ec)) {
    complain("the scenario '" + options.script + "' is a directory");
    return false;
  }
  std::ifstream in(options.script, std::ios::binary);
  if (!in) {
    complain("cannot read the scenario '" + options.script + "'");
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  if (!parse_scenario(text.str(), options.script, scenario, error) ||
      !prepare_scenario(scenario, base, error)) {
    complain(error);
    return false;
  }
  return true;
}

// On the host's clock a slow host must never cost the program a byte; should
// a UART still have had to drop received characters, the run says so.
void report_overruns(pc::Machine& machine) {
  if (machine.clock.is_virtual()) return;
  for (int com = 0; com < 4; ++com) {
    const pc::Uart* uart = machine.uart(com);
    if (uart != nullptr && uart->overruns() > 0)
      complain("COM" + std::to_string(com + 1) + " lost " + std::to_string(uart->overruns()) +
               " received characters to overrun");
  }
}

std::unique_ptr<line::Line> build_line(pc::Machine& machine, const Options& options,
                                       const LineFactory& make_line, bool& ok) {
  ok = true;
  if (!make_line) {
    if (options.line == "none") return nullptr;
    complain("--line " + options.line + ": no serial devices in this build");
    ok = false;
    return nullptr;
  }
  std::string error;
  std::unique_ptr<line::Line> result = make_line(machine, options.line, error);
  if (!result) {
    complain("--line " + options.line + ": " + (error.empty() ? "cannot be used" : error));
    ok = false;
  }
  return result;
}

int run_session(const Options& options, bool window, EntryFunction entry,
                const LineFactory& make_line, const RunObserver& observe = {}) {
  catch_stop_signals();
  std::error_code ec;
  fs::path base = fs::current_path(ec);
  if (ec) {
    complain("cannot tell the working directory: " + ec.message());
    return EXIT_USAGE;
  }

  // The scenario is read, checked and its pictures loaded before anything runs.
  bool scripted = !options.script.empty();
  Scenario scenario;
  if (scripted && !load_script(options, base, scenario)) return EXIT_USAGE;

  std::string printer = options.printer;
  if (!printer.empty() && printer.front() != '|') printer = (base / printer).lexically_normal().string();

  DirectoryGuard back_home(base);
  if (!options.data_dir.empty()) {
    fs::current_path(options.data_dir, ec);
    if (ec) {
      complain("cannot enter the data directory '" + options.data_dir + "': " + ec.message());
      return EXIT_USAGE;
    }
  }

  pc::MachineConfig config;
  config.time = window || options.real_time ? pc::TimeMode::Real : pc::TimeMode::Virtual;
  if (options.start) {
    config.start = *options.start;
  } else if (scenario.start) {
    config.start = *scenario.start;
  }
  if (!printer.empty()) config.printer = printer;
  config.virtual_limit = std::max(config.virtual_limit, scenario.end + 60 * pc::kSecond);

  auto machine = std::make_unique<pc::Machine>(config);
  bool ok = true;
  std::unique_ptr<line::Line> line = build_line(*machine, options, make_line, ok);
  if (!ok) return EXIT_USAGE;
  if (line && line->needs_real_time() && machine->clock.is_virtual()) {
    // Real hardware on the port: the whole run follows the host's clock.
    line.reset();
    machine.reset();
    config.time = pc::TimeMode::Real;
    machine = std::make_unique<pc::Machine>(config);
    line = build_line(*machine, options, make_line, ok);
    if (!ok) return EXIT_USAGE;
  }
  // A real line: the program runs before ordinary programs where it may.
  if (line && line->needs_real_time()) ask_for_real_time_priority();
  line::PhoneControl* phone = line ? line->phone() : nullptr;
  if (!phone && scenario.uses_phone()) {
    for (const ScenarioEvent& event : scenario.events)
      if (event.action >= Action::PhoneReception) {
        complain(scenario.name + ":" + std::to_string(event.line) +
                 ": phone commands need the simulated phone (--line phone[:MODEL])");
        break;
      }
    return EXIT_USAGE;
  }

  std::unique_ptr<pc::HostHooks> hooks;
  if (window) {
#ifdef VEK_WINDOW
    std::string error;
    WindowSetup setup;
    setup.phone = phone;
    setup.line = line.get();
    setup.quiet = options.quiet;
    hooks = Window::open(*machine, setup, error);
    if (!hooks) {
      complain("cannot open the window: " + error + " (--headless runs without one)");
      return EXIT_USAGE;
    }
#else
    complain("this vekpaint has no window; run it with --headless");
    return EXIT_USAGE;
#endif
  } else {
    hooks = std::make_unique<HeadlessHost>(*machine);
  }
  if (const auto stall = front_end_stall(); stall.count() > 0 && !machine->clock.is_virtual())
    hooks = std::make_unique<StallingHost>(std::move(hooks), stall);
  machine->host = hooks.get();
  // The window ends on a stop signal as it does when it is closed; without
  // one, a watch on the machine's timeline presses ESC.
  std::unique_ptr<StopSignalWatch> stop_watch;
  if (!window) stop_watch = std::make_unique<StopSignalWatch>(*machine);

  // Headless, the scenario (even an empty one) ends the run; in the window
  // only a scenario that was asked for plays.
  std::unique_ptr<ScenarioPlayer> player;
  if (scripted || (!window && !observe)) {
    player = std::make_unique<ScenarioPlayer>(*machine, scenario, phone);
    player->schedule();
  }

  if (observe) observe(*machine, line.get());

  std::vector<std::string> arguments{"VEKPAINT.EXE"};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int status = 0;
  bool halted = false;
  try {
    status = entry(static_cast<int>(arguments.size()), argv.data());
  } catch (const pc::MachineHalt& halt) {
    complain(halt.reason);
    status = EXIT_HALTED;
    halted = true;
  }
  report_overruns(*machine);
  if (player) {
    player->finish();
    if (!halted && !player->failures().empty()) status = EXIT_USAGE;
  }

  machine->host = nullptr;
  stop_watch.reset();
  hooks.reset();
  line.reset();
  machine.reset();
  return status;
}

}  // namespace

int run(const Options& options, EntryFunction entry, const LineFactory& make_line) {
  return run_session(options, !options.headless, entry, make_line);
}

int run_headless(const Options& options, EntryFunction entry, const LineFactory& make_line) {
  return run_session(options, false, entry, make_line);
}

int run_observed(const Options& options, EntryFunction entry, const LineFactory& make_line,
                 const RunObserver& observe) {
  return run_session(options, false, entry, make_line, observe);
}

}  // namespace host
