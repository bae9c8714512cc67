#pragma once
// Everything that happens later is an event on the machine's timeline.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pc/clock.h"

namespace pc {

class Scheduler {
 public:
  using EventId = std::uint64_t;

  // Runs `fn` once machine time has reached `when`. Events at the same time
  // run in the order they were scheduled.
  EventId at(Nanos when, std::function<void()> fn);
  void cancel(EventId id);
  bool empty() const { return heap_.empty(); }
  // Time of the earliest pending event.
  std::optional<Nanos> next_time() const;
  // Runs every event due at or before `now`; returns how many ran.
  int run_due(Nanos now);

 private:
  struct Event {
    Nanos when;
    EventId id;
    std::function<void()> fn;
  };
  std::vector<Event> heap_;
  EventId next_id_ = 1;
};

}  // namespace pc
