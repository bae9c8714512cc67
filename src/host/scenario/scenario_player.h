#pragma once
// Plays a scenario on a machine: every event goes on the machine's timeline at
// its script time. When the script is used up, ESC is pressed once a second
// (five times at most) so the program ends as a user ends it; a program that
// still runs a second after the last ESC is stopped with pc::MachineHalt.
#include <cstddef>
#include <string>
#include <vector>

#include "host/scenario/scenario.h"
#include "line/phone_control.h"
#include "pc/machine.h"

namespace host {

inline constexpr int END_ESC_PRESSES = 5;
inline constexpr pc::Nanos END_ESC_INTERVAL = pc::kSecond;

class ScenarioPlayer {
 public:
  // `phone` may be null when the scenario has no phone commands. The player
  // must outlive the run of the machine.
  ScenarioPlayer(pc::Machine& machine, const Scenario& scenario, line::PhoneControl* phone);
  ScenarioPlayer(const ScenarioPlayer&) = delete;
  ScenarioPlayer& operator=(const ScenarioPlayer&) = delete;

  // Puts the events, the closing ESC presses and the final stop on the
  // machine's scheduler, relative to machine time 0.
  void schedule();

  // Commands that could not be carried out, as "NAME:LINE: what"; an output
  // (snapshot, phone save, phone log) the program ended too early for counts
  // once finish() has been called.
  const std::vector<std::string>& failures() const { return failures_; }
  std::size_t played() const { return played_; }

  // After the program has ended: reports the commands that never ran.
  void finish();

 private:
  void play(const ScenarioEvent& event);
  void fail(const ScenarioEvent& event, const std::string& what);

  pc::Machine& machine_;
  const Scenario& scenario_;
  line::PhoneControl* phone_;
  std::vector<std::string> failures_;
  std::size_t played_ = 0;
};

}  // namespace host
