#pragma once
// The machine clock: one timeline for everything that happens on the PC.
//
// Virtual time (tests, scripted runs) advances only by what the program does
// (port accesses, pauses, serial bit times) and by idle jumps to the next
// scheduled event; it is fully deterministic.
//
// Real time (the window, --real-time, a real serial port) is the same
// machine time paced by the host's monotonic clock: it advances by what the
// program does and by idle jumps exactly as virtual time does, but never past
// the host clock; where it would, the machine sleeps instead. When the host
// is late (the process was descheduled, a front end stalled), machine time
// falls behind the host clock and every device on the machine's timeline
// waits with it, so a byte arrives only when the program has had the passes
// the time before it implies; the machine then catches up at the speed the
// program runs. A lag of more than kMaxLag is given up (the host clock's
// origin moves), so a process that was stopped for minutes does not race
// through them afterwards. A line whose far side keeps its own time makes
// machine time keep the host's instead (keep_host_time).
#include <cstdint>

namespace pc {

using Nanos = std::int64_t;
inline constexpr Nanos kMicrosecond = 1'000;
inline constexpr Nanos kMillisecond = 1'000'000;
inline constexpr Nanos kSecond = 1'000'000'000;

enum class TimeMode { Virtual, Real };

struct DateTime {
  int year = 1999, month = 6, day = 1;
  int hour = 12, minute = 0, second = 0;
};

class Clock {
 public:
  // Real time: how far machine time may fall behind the host clock before
  // the rest of the lag is given up.
  static constexpr Nanos kMaxLag = kSecond;

  explicit Clock(TimeMode mode = TimeMode::Virtual);

  TimeMode mode() const { return mode_; }
  bool is_virtual() const { return mode_ == TimeMode::Virtual; }

  // Machine time since power-on.
  Nanos now() const { return now_; }
  // Moves machine time forward by `d` (never backwards); real time: no
  // further than the host clock.
  void advance(Nanos d);
  // Moves machine time forward to `t` if it lies ahead; real time: no
  // further than the host clock.
  void advance_to(Nanos t);
  // The host clock on the machine's scale: machine time when the machine is
  // not behind, later when it is. The virtual clock has no host: now().
  Nanos host_now();
  // How far machine time is behind the host clock (0 on the virtual clock).
  Nanos lag() { return host_now() - now_; }
  // Real time for a line whose far side runs on a clock of its own (a real
  // port, a USB adapter, with a phone beyond it): machine time keeps the
  // host's. A machine more than `allowed` behind the host's time as last read
  // steps on to it (keep_up, which the machine calls) instead of racing to
  // catch up, so a wait the program keeps toward the line (a slot, a
  // turnaround, the F-timer) lasts at least as long in host time, and longer
  // only by what the host made the program late. Returns the step taken.
  void keep_host_time() { keep_host_time_ = true; }
  bool keeps_host_time() const { return keep_host_time_; }
  Nanos keep_up(Nanos allowed) {
    if (!keep_host_time_ || host_seen_ - now_ <= allowed) return 0;
    const Nanos step = host_seen_ - now_;
    if (step > largest_step_) largest_step_ = step;
    now_ = host_seen_;
    return step;
  }
  // The largest step keep_up took since the last call: how late the host
  // made the program at worst.
  Nanos take_largest_step() {
    const Nanos step = largest_step_;
    largest_step_ = 0;
    return step;
  }
  // Host time given up so far because the machine fell behind by more than
  // kMaxLag.
  Nanos slipped() const { return slipped_; }

  // BIOS timer ticks since power-on, 18.2 per second.
  std::uint32_t ticks() const;
  // Machine time at which tick number `tick` begins.
  static Nanos tick_start(std::uint32_t tick);

  // Calendar date and time at machine time 0 (virtual clock); a real clock
  // reads the host's local time instead.
  void set_start(const DateTime& start);
  DateTime datetime() const;
  // Seconds since 1970-01-01 00:00:00 (the C library's time()).
  std::int64_t calendar_seconds() const;

 private:
  TimeMode mode_;
  Nanos now_ = 0;
  Nanos host_seen_ = 0;    // real: the latest reading of the host clock, machine scale
  Nanos real_origin_ = 0;  // real: the host's monotonic clock at machine time 0, plus slips
  Nanos slipped_ = 0;
  bool keep_host_time_ = false;
  Nanos largest_step_ = 0;
  // Real: costs that reach the last host reading read the host clock again
  // only every this many times (a reading costs more than a service).
  static constexpr int kHostReadInterval = 16;
  int reads_skipped_ = kHostReadInterval;
  DateTime start_{};
};

}  // namespace pc
