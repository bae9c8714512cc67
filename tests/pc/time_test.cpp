// The machine clock: virtual time, BIOS ticks, idle jumps, the timeline,
// the DOS clock and the virtual-time limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "pc/machine.h"

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;
using pc::kSecond;
using pc::Machine;
using pc::Nanos;

// Checks how machine time moves: by the cost of services, by waits, and by jumps while a program
// does nothing but poll. Virtual time is the default and does not follow the host, so those tests
// can demand exact times or narrow bounds; the tests with TimeMode::Real allow for the host's own
// pace. Scheduled events run when the clock reaches them, which is how a key can arrive while a
// test is waiting. RecordingHost acts as the front end and counts the machine's calls to sleep,
// pump and ring the bell.
TEST(Time, Port80WritesCostAboutAMicrosecondEach) {
  Machine m;
  const Nanos t0 = m.clock.now();
  for (int i = 0; i < 10000; ++i) pc::outportb(0x80, 0);
  EXPECT_EQ(m.port80_writes, 10000u);
  EXPECT_EQ(m.clock.now() - t0, 10 * kMillisecond);
}

TEST(Time, DelayTakesItsLength) {
  Machine m;
  for (unsigned ms : {0u, 1u, 100u, 2500u}) {
    const Nanos t0 = m.clock.now();
    pc::delay(ms);
    const Nanos spent = m.clock.now() - t0;
    EXPECT_GE(spent, static_cast<Nanos>(ms) * kMillisecond) << ms;
    EXPECT_LE(spent, static_cast<Nanos>(ms) * kMillisecond + 10 * kMicrosecond) << ms;
  }
}

TEST(Time, TicksRunAt18Point2PerSecond) {
  Machine m;
  EXPECT_EQ(pc::bios_ticks(), 0);
  pc::delay(10000);
  EXPECT_EQ(pc::bios_ticks(), 182);
  // Each tick begins at tick_start and not a nanosecond earlier.
  for (std::uint32_t n : {1u, 2u, 18u, 91u, 182u, 65536u, 1573040u, 4000000000u}) {
    // tick_start rounds up, so the nanosecond before it must still count n - 1. The last n is
    // above the signed 32-bit range and covers the unsigned tick count.
    const Nanos start = pc::Clock::tick_start(n);
    pc::Clock probe;
    probe.advance_to(start);
    EXPECT_EQ(probe.ticks(), n);
    pc::Clock before;
    before.advance_to(start - 1);
    EXPECT_EQ(before.ticks(), n - 1);
  }
  EXPECT_EQ(pc::Clock::tick_start(1), 54945055);  // 1 s / 18.2, rounded up
}

TEST(Time, AnIdleLoopSkipsAheadButSeesEveryTick) {
  // A main loop waiting for a 5-second time-out: key test, a status
  // register, the mouse and the ticks, over and over.
  Machine m;
  const std::int32_t start = pc::bios_ticks();
  std::vector<std::int32_t> seen{start};
  long passes = 0;
  while ((pc::bios_ticks() - start) / 18.2 < 5.0) {
    (void)pc::bios_key_ready();
    (void)pc::inportb(0x3FD);
    std::uint16_t ax = 3, bx = 0, cx = 0, dx = 0;
    pc::int33(ax, bx, cx, dx);
    const std::int32_t now = pc::bios_ticks();
    if (now != seen.back()) seen.push_back(now);
    ++passes;
  }
  // Five seconds are 5 x 18.2 = 91 ticks; with the starting value that makes 92 readings, none
  // skipped.
  ASSERT_EQ(seen.size(), 92u);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], start + static_cast<std::int32_t>(i));
  EXPECT_GE(m.clock.now(), 5 * kSecond);
  EXPECT_LT(m.clock.now(), 5 * kSecond + pc::Clock::tick_start(1));
  EXPECT_LT(passes, 100000) << "idle passes jump to the next tick";
}

TEST(Time, AnIdleJumpLandsOnTheNextEvent) {
  Machine m;
  // Not on a tick or a whole millisecond, so jumping from tick to tick alone would overshoot the
  // 100 us allowed below.
  const Nanos when = 1234 * kMillisecond + 567;
  m.scheduler.at(when, [&m] { m.keyboard.push(0x1C0D); });
  while (!pc::bios_key_ready()) {
  }
  EXPECT_GE(m.clock.now(), when);
  EXPECT_LT(m.clock.now(), when + 100 * kMicrosecond);
  EXPECT_EQ(pc::bios_read_key(), 0x1C0D);
}

TEST(Time, ActivityKeepsTimeAtItsCost) {
  // Output is not idle: a loop that draws never jumps ahead.
  Machine m;
  pc::bios_set_mode(0x13);
  const Nanos t0 = m.clock.now();
  for (int i = 0; i < 1000; ++i) {
    (void)pc::bios_key_ready();
    pc::bios_write_pixel(1, 1, 4);
  }
  // Two services of 1 us in each of 1000 rounds; a single jump to a tick or event would break the
  // exact sum.
  EXPECT_EQ(m.clock.now() - t0, 2000 * kMicrosecond);
}

TEST(Time, WaitingForInputNobodySendsHaltsAtTheLimit) {
  pc::MachineConfig config;
  config.virtual_limit = 2 * kSecond;
  Machine m(config);
  try {
    (void)pc::bios_read_key();
    FAIL() << "bios_read_key returned without a key";
  } catch (const pc::MachineHalt& halt) {
    EXPECT_EQ(halt.reason, "virtual time limit");
  }
  EXPECT_GT(m.clock.now(), 2 * kSecond);
  EXPECT_LT(m.clock.now(), 2 * kSecond + kMillisecond);
}

TEST(Time, APollingLoopHaltsAtTheLimitToo) {
  pc::MachineConfig config;
  config.virtual_limit = 3 * kSecond;
  Machine m(config);
  EXPECT_THROW(
      while (true) (void)pc::bios_key_ready(), pc::MachineHalt);
  EXPECT_THROW(pc::delay(1), pc::MachineHalt);
}

TEST(Time, SchedulerRunsEventsInTimeThenSchedulingOrder) {
  pc::Scheduler s;
  std::vector<int> ran;
  s.at(30, [&] { ran.push_back(3); });
  s.at(10, [&] { ran.push_back(1); });
  const auto cancelled = s.at(20, [&] { ran.push_back(99); });
  s.at(10, [&] { ran.push_back(2); });
  s.at(40, [&] { ran.push_back(4); });
  s.cancel(cancelled);
  s.cancel(12345);  // unknown: nothing happens
  EXPECT_EQ(s.next_time(), 10);
  EXPECT_EQ(s.run_due(9), 0);
  // The limit is inclusive: both events at 10 run, in the order they were scheduled, and then the
  // one at 30; the cancelled one at 20 is not counted.
  EXPECT_EQ(s.run_due(30), 3);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  // An event may schedule another, which runs in the same pass when due.
  s.at(35, [&] { s.at(45, [&] { ran.push_back(5); }); });
  // The event at 35 adds one at 45; with the one at 40 that makes three runs, and 40 still comes
  // before 45.
  EXPECT_EQ(s.run_due(50), 3);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(s.empty());
  EXPECT_FALSE(s.next_time().has_value());
}

TEST(Time, DosClockStartsAtTheConfiguredDateAndTime) {
  pc::MachineConfig config;
  config.start = pc::DateTime{2001, 2, 3, 4, 5, 6};
  Machine m(config);
  EXPECT_EQ(pc::calendar_time(), 981173106);
  // 04:05:06 plus 61.5 s is 04:06:07.50; calendar_time below counts whole seconds and so gains 61.
  pc::delay(61500);
  pc::DosTime t{};
  pc::DosDate d{};
  pc::dos_gettime(t);
  pc::dos_getdate(d);
  EXPECT_EQ(t.hour, 4);
  EXPECT_EQ(t.minute, 6);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.hundredths, 50);
  EXPECT_EQ(d.year, 2001);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 3);
  EXPECT_EQ(pc::calendar_time(), 981173106 + 61);
}

TEST(Time, DosClockCrossesMidnightAndMonthEnds) {
  pc::MachineConfig config;
  config.start = pc::DateTime{2000, 2, 28, 23, 59, 59};
  Machine m(config);
  pc::delay(2000);
  pc::DosDate d{};
  pc::DosTime t{};
  pc::dos_getdate(d);
  pc::dos_gettime(t);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);  // 2000 is a leap year
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.second, 1);
}

// A front end that records what the machine asks of it.
class RecordingHost : public pc::HostHooks {
 public:
  explicit RecordingHost(Machine& m) : m_(m) {}
  void bell() override { ++bells; }
  void pump() override { ++pumps; }
  // Waits out the host clock instead of returning at once, so that the sleep the machine asked for
  // has really passed. The length is measured from machine time on entry.
  void idle(Nanos until) override {
    ++idles;
    longest_idle = std::max(longest_idle, until - m_.clock.now());
    while (m_.clock.host_now() < until) {
    }
  }
  int bells = 0, pumps = 0, idles = 0;
  Nanos longest_idle = 0;

 private:
  Machine& m_;
};

TEST(Time, AnIdleProgramInRealTimeSleepsThroughTheHost) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  config.echo_text_mode = false;
  Machine m(config);
  RecordingHost host(m);
  m.host = &host;
  for (int i = 0; i < 2000; ++i) (void)pc::bios_key_ready();
  // 2000 / 64 is 31, less one for the start: at least 30 sleeps, or one for about every 64 empty
  // polls.
  EXPECT_GE(host.idles, 2000 / 64 - 1);
  EXPECT_LE(host.longest_idle, kMillisecond);
  EXPECT_GE(host.pumps, 1) << "the host is pumped about every millisecond";
  // A pending event shortens the sleep.
  m.scheduler.at(m.clock.now() + 300 * kMicrosecond, [&m] { m.keyboard.push(0x3B00); });
  // The sleeps before could last up to 1 ms; without this their maximum would hide whether the
  // pending event shortened the next ones.
  host.longest_idle = 0;
  while (!pc::bios_key_ready()) {
  }
  EXPECT_LE(host.longest_idle, 300 * kMicrosecond);
  pc::console_putc('\a');
  EXPECT_EQ(host.bells, 1);
}

TEST(Time, VirtualTimeNeverSleeps) {
  Machine m;
  RecordingHost host(m);
  m.host = &host;
  for (int i = 0; i < 2000; ++i) (void)pc::bios_key_ready();
  pc::delay(100);
  EXPECT_EQ(host.idles, 0);
  EXPECT_EQ(host.pumps, 0);
}

TEST(Time, RealClockFollowsTheHost) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  Machine m(config);
  EXPECT_FALSE(m.clock.is_virtual());
  const Nanos t0 = m.clock.now();
  pc::delay(5);
  EXPECT_GE(m.clock.now() - t0, 5 * kMillisecond);
  // Has no effect in real time; otherwise the jump of one second would break the bound below.
  m.clock.advance(kSecond);  // only virtual time can be moved
  EXPECT_LT(m.clock.now() - t0, kSecond);
}

}  // namespace
