#pragma once
// SIGINT, SIGTERM and SIGHUP end a run the way closing the window does: ESC
// is pressed until the program has ended by its own shut-down, so its files
// are closed and a command's run directory and a peer socket are removed;
// vekpaint then exits with 128 + the signal's number.
#include <string>

#include "pc/machine.h"

namespace host {

// Catches the three signals for the rest of the process. A blocked system
// call goes on after the handler (SA_RESTART). The first signal counts; a
// second SIGINT after a first (Ctrl+C pressed again) ends the process at
// once, other repeats change nothing (a hung-up terminal may send SIGHUP
// twice).
void catch_stop_signals();

// The first of the signals that came, 0 while none has.
int stop_signal();

// "SIGINT", "SIGTERM", "SIGHUP" (or "signal N").
std::string signal_name(int signal);

// The exit status after `signal`: 128 + its number, as shells report it.
inline int stop_signal_status(int signal) { return 128 + signal; }

// ESC pressed until the program ends, on whichever clock the caller keeps:
// one at a time into an empty keyboard buffer (so a program that is busy for
// a moment does not find a buffer full of them) every 200 ms; a program that
// has not ended 10 s after the first is stopped with pc::MachineHalt.
class EndPresses {
 public:
  bool started() const { return started_; }
  void start(pc::Nanos now);
  // Throws pc::MachineHalt{`why`} when the program did not end in time.
  void keep_up(pc::Machine& machine, pc::Nanos now, const std::string& why);

 private:
  bool started_ = false;
  pc::Nanos since_ = 0, next_ = 0;
};

// For a run without a window: looks for a stop signal every 100 ms of
// machine time and then presses ESC as EndPresses does, on machine time.
// The watch must not outlive `machine`.
class StopSignalWatch {
 public:
  explicit StopSignalWatch(pc::Machine& machine);
  ~StopSignalWatch();
  StopSignalWatch(const StopSignalWatch&) = delete;
  StopSignalWatch& operator=(const StopSignalWatch&) = delete;

 private:
  void check();
  pc::Machine& machine_;
  pc::Scheduler::EventId event_ = 0;
  EndPresses presses_;
};

}  // namespace host
