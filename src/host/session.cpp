#include "host/session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "host/scenario.h"
#include "host/scenario_player.h"
#ifdef VEK_WINDOW
#include "host/window.h"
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
  machine->host = hooks.get();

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
  if (player) {
    player->finish();
    if (!halted && !player->failures().empty()) status = EXIT_USAGE;
  }

  machine->host = nullptr;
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
