// The machine's timeline: a binary heap of events ordered by time, then by
// the order they were scheduled in.
#include "pc/scheduler.h"

#include <algorithm>

namespace pc {

namespace {

// std heap functions build a max-heap; "greater" puts the earliest on top.
struct Later {
  template <class E>
  bool operator()(const E& a, const E& b) const {
    if (a.when != b.when) return a.when > b.when;
    return a.id > b.id;
  }
};

}  // namespace

Scheduler::EventId Scheduler::at(Nanos when, std::function<void()> fn) {
  const EventId id = next_id_++;
  heap_.push_back(Event{when, id, std::move(fn)});
  std::push_heap(heap_.begin(), heap_.end(), Later{});
  return id;
}

void Scheduler::cancel(EventId id) {
  auto it = std::find_if(heap_.begin(), heap_.end(), [id](const Event& e) { return e.id == id; });
  if (it == heap_.end()) return;
  heap_.erase(it);
  std::make_heap(heap_.begin(), heap_.end(), Later{});
}

std::optional<Nanos> Scheduler::next_time() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().when;
}

int Scheduler::run_due(Nanos now) {
  int ran = 0;
  while (!heap_.empty() && heap_.front().when <= now) {
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    std::function<void()> fn = std::move(heap_.back().fn);
    heap_.pop_back();
    ++ran;
    fn();  // may schedule or cancel other events
  }
  return ran;
}

}  // namespace pc
