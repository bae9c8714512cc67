#pragma once
// The machine clock: one timeline for everything that happens on the PC.
//
// Virtual time (tests, scripted runs) advances only by what the program does
// (port accesses, pauses, serial bit times) and by idle jumps to the next
// scheduled event; it is fully deterministic. Real time (the window, a real
// serial port) follows the host's monotonic clock.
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
  explicit Clock(TimeMode mode = TimeMode::Virtual);

  TimeMode mode() const { return mode_; }
  bool is_virtual() const { return mode_ == TimeMode::Virtual; }

  // Machine time since power-on.
  Nanos now() const;
  // Virtual: moves time forward by `d` (never backwards). Real: nothing.
  void advance(Nanos d);
  // Virtual: sets time to `t` if it lies ahead. Real: nothing.
  void advance_to(Nanos t);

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
  Nanos virtual_now_ = 0;
  Nanos real_origin_ = 0;
  DateTime start_{};
};

}  // namespace pc
