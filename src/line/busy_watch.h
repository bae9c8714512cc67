#pragma once
// Tells the user when the host made the program too late for the phone.
//
// On a real line the phone keeps its own time: a frame of the program's that
// comes later than the protocol's time (the answer to a discovery slot, the
// new speed after the UA, within the turnaround the line asks for) is lost.
// Machine time keeps the host's there (pc::Clock::keep_host_time), and the
// step it takes when the host ran the program late is how late the program
// was. A line watches those steps while it carries an exchange and tells the
// user, at most every ten seconds, when one was longer than the 2 ms the
// protocol's times allow, instead of the exchange failing with no reason
// given.
#include <cstdio>
#include <string>

#include "pc/clock.h"

namespace line {

class BusyWatch {
 public:
  static constexpr pc::Nanos kAllowed = 2 * pc::kMillisecond;
  static constexpr pc::Nanos kQuiet = 10 * pc::kSecond;  // between two reports
  static constexpr pc::Nanos kActive = pc::kSecond;      // an exchange: bytes this recently

  // Bytes crossed the line now.
  void moved(pc::Nanos now) { last_moved_ = now; }
  // On every poll of the line: the text to tell the user, or "".
  std::string look(pc::Clock& clock) {
    const pc::Nanos step = clock.take_largest_step();
    const pc::Nanos now = clock.now();
    if (step <= kAllowed || now - last_moved_ > kActive || now < quiet_until_) return {};
    quiet_until_ = now + kQuiet;
    char text[200];
    std::snprintf(text, sizeof text,
                  "the machine is too busy for infrared: the program ran %.1f ms late, and a phone may miss what "
                  "it sends (close other programs)",
                  static_cast<double>(step) / 1e6);
    return text;
  }

 private:
  pc::Nanos last_moved_ = -kActive - 1;
  pc::Nanos quiet_until_ = 0;
};

}  // namespace line
