// The machine clock: virtual (deterministic, advanced by the PC layer) or real
// (advanced the same way, but paced by the host's monotonic clock).
#include "pc/clock.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace pc {

namespace {

Nanos host_monotonic() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t to_epoch(const DateTime& d) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = d.hour;
  tm.tm_min = d.minute;
  tm.tm_sec = d.second;
  return static_cast<std::int64_t>(timegm(&tm));
}

DateTime from_tm(const std::tm& tm) {
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

Clock::Clock(TimeMode mode) : mode_(mode) {
  if (mode_ == TimeMode::Real) real_origin_ = host_monotonic();
}

Nanos Clock::host_now() {
  if (mode_ == TimeMode::Virtual) return now_;
  Nanos host = host_monotonic() - real_origin_;
  if (host - now_ > kMaxLag) {
    // Too far behind to catch up: the rest of the lag is never lived.
    const Nanos given_up = host - now_ - kMaxLag;
    real_origin_ += given_up;
    slipped_ += given_up;
    host -= given_up;
  }
  host_seen_ = std::max(host_seen_, host);
  return host_seen_;
}

void Clock::advance(Nanos d) {
  if (d <= 0) return;
  if (mode_ == TimeMode::Real && now_ + d > host_seen_ && --reads_skipped_ > 0) {
    // A program that is not behind pays for the host clock only on every
    // kHostReadInterval-th cost; meanwhile machine time waits at the last
    // reading, which is never ahead of the host.
    now_ = std::max(now_, host_seen_);
    return;
  }
  reads_skipped_ = kHostReadInterval;
  advance_to(now_ + d);
}

void Clock::advance_to(Nanos t) {
  if (t <= now_) return;
  if (mode_ == TimeMode::Real && t > host_seen_) {
    // The host clock only moves on, so it is read only when the last reading
    // is not far enough; machine time never passes it.
    t = std::min(t, host_now());
  }
  now_ = std::max(now_, t);
}

std::uint32_t Clock::ticks() const {
  // 18.2 ticks per second: tick = floor(now * 182 / 10 s).
  const Nanos t = now();
  if (t <= 0) return 0;
  return static_cast<std::uint32_t>(static_cast<__int128>(t) * 182 / (10 * kSecond));
}

Nanos Clock::tick_start(std::uint32_t tick) {
  // The first nanosecond at which ticks() reaches `tick` (a ceiling division).
  const __int128 scaled = static_cast<__int128>(tick) * (10 * kSecond);
  return static_cast<Nanos>((scaled + 181) / 182);
}

void Clock::set_start(const DateTime& start) { start_ = start; }

std::int64_t Clock::calendar_seconds() const {
  if (mode_ == TimeMode::Real) return static_cast<std::int64_t>(std::time(nullptr));
  return to_epoch(start_) + now_ / kSecond;
}

DateTime Clock::datetime() const {
  std::tm tm{};
  const std::time_t t = static_cast<std::time_t>(calendar_seconds());
  if (mode_ == TimeMode::Real) {
    localtime_r(&t, &tm);
  } else {
    gmtime_r(&t, &tm);  // the start is a plain calendar time; no zone applies
  }
  return from_tm(tm);
}

}  // namespace pc
