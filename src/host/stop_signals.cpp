/*
 * Records the first stop signal in a flag and leaves the work to ordinary code, since a handler
 * may do very little. StopSignalWatch polls that flag on the machine's scheduler and passes the
 * time to EndPresses, which presses ESC or gives up by throwing.
 */
#include "host/stop_signals.h"

#include <signal.h>

#include <csignal>

#include "host/key_names.h"

namespace host {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr pc::Nanos kPressInterval = 200 * pc::kMillisecond;
constexpr pc::Nanos kGiveUp = 10 * pc::kSecond;
constexpr pc::Nanos kWatchInterval = 100 * pc::kMillisecond;

volatile std::sig_atomic_t g_signal = 0;

extern "C" void on_stop_signal(int signal) {
  if (g_signal == 0) {
    g_signal = signal;
  } else if (signal == SIGINT && g_signal == SIGINT) {
    // Ctrl+C a second time: at once, as the user insists.
    std::signal(SIGINT, SIG_DFL);
    // SIGINT is blocked while its own handler runs, so this one takes effect, with the default
    // action, once the handler returns.
    std::raise(SIGINT);
  }
}

}  // namespace

void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

int stop_signal() { return g_signal; }

std::string signal_name(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

void EndPresses::start(pc::Nanos now) {
  if (started_) return;
  started_ = true;
  since_ = next_ = now;
}

void EndPresses::keep_up(pc::Machine& machine, pc::Nanos now, const std::string& why) {
  if (!started_ || now < next_) return;
  // Called every 200 ms from time 0, this still presses at 10.0 s and throws at 10.2 s.
  if (now - since_ > kGiveUp) throw pc::MachineHalt{why};
  if (machine.keyboard.empty()) {
    machine.keyboard.push(KEY_ESC);
    machine.activity();
  }
  // Counted from now, so a late call does not bring a burst of catch-up presses.
  next_ = now + kPressInterval;
}

StopSignalWatch::StopSignalWatch(pc::Machine& machine) : machine_(machine) {
  event_ = machine_.scheduler.at(machine_.clock.now() + kWatchInterval, [this] { check(); });
}

StopSignalWatch::~StopSignalWatch() {
  if (event_ != 0) machine_.scheduler.cancel(event_);
}

void StopSignalWatch::check() {
  // This event has fired; with the id cleared, the destructor has nothing to cancel if keep_up()
  // throws.
  event_ = 0;
  const pc::Nanos now = machine_.clock.now();
  if (const int signal = stop_signal(); signal != 0) {
    presses_.start(now);
    presses_.keep_up(machine_, now, "the program did not end after " + signal_name(signal));
  }
  event_ = machine_.scheduler.at(now + (presses_.started() ? kPressInterval : kWatchInterval), [this] { check(); });
}

}  // namespace host
