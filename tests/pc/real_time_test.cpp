// Real time: machine time paced by the host clock. It never runs ahead of the
// host; when the host is late (here a front end that sleeps in its pump),
// the machine's timeline waits for the program, so bytes that arrive on it
// one wire time apart never overrun the UART, and a BIOS tick is never
// skipped. A lag of more than a second is given up rather than raced through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "pc/machine.h"
#include "pc/uart.h"

namespace {

using pc::kMicrosecond;
using pc::kMillisecond;
using pc::Machine;
using pc::Nanos;

constexpr std::uint16_t COM1 = 0x3F8;
constexpr std::uint16_t RBR = COM1 + 0, IER = COM1 + 1, FCR = COM1 + 2, LCR = COM1 + 3, LSR = COM1 + 5;

pc::MachineConfig real_time() {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  config.echo_text_mode = false;
  return config;
}

// A front end that is late: every `every`-th pump sleeps `stall` of host
// time, and it notes how far the machine was behind the host afterwards.
class LateHost : public pc::HostHooks {
 public:
  LateHost(Machine& m, int every, std::chrono::milliseconds stall) : m_(m), every_(every), stall_(stall) {}
  void pump() override {
    if (++pumps_ % every_ != 0 || stalls == max_stalls) return;
    std::this_thread::sleep_for(stall_);
    ++stalls;
    largest_lag = std::max(largest_lag, m_.clock.lag());
  }
  int stalls = 0;
  int max_stalls = 1 << 30;
  Nanos largest_lag = 0;

 private:
  Machine& m_;
  int every_;
  int pumps_ = 0;
  std::chrono::milliseconds stall_;
};

// A sender on COM1's line: `count` bytes at 115200 bit/s back to back, each
// fully arrived one byte time after the one before, as on a wire.
class WireSender : public pc::SerialDevice {
 public:
  WireSender(Machine& m, int count) : m_(m), count_(count) {}
  void start() { next(m_.clock.now()); }
  void transmitted(std::uint8_t, std::uint32_t) override {}
  void modem_control(bool, bool) override {}

 private:
  void next(Nanos previous) {
    if (sent_ == count_) return;
    const Nanos when = previous + 10 * pc::kSecond / 115200;
    m_.scheduler.at(when, [this, when] {
      uart_->deliver(static_cast<std::uint8_t>(sent_++), 115200);
      next(when);
    });
  }
  Machine& m_;
  int count_;
  int sent_ = 0;
};

TEST(RealTime, ALateHostMakesTheLineWaitInsteadOfOverrunningTheFifo) {
  Machine m(real_time());
  // Four stalls of 10 ms at the first pumps: they all fall within the first
  // 44 ms of host time, and machine time is no further, so while the bytes
  // still arrive.
  LateHost host(m, 1, std::chrono::milliseconds(10));
  host.max_stalls = 4;
  m.host = &host;
  constexpr int kBytes = 1000;  // about 87 ms on the wire
  WireSender sender(m, kBytes);
  m.attach_serial(0, &sender);
  pc::outportb(LCR, 0x83);  // 115200 bit/s, 8N1, FIFO on
  pc::outportb(RBR, 1);
  pc::outportb(IER, 0);
  pc::outportb(LCR, 0x03);
  pc::outportb(FCR, 0x07);
  sender.start();
  // The program polls the line status and takes every byte, as the driver's
  // interrupt handler would.
  // Lost bytes would leave it waiting: it gives up well after the last one.
  std::vector<int> got;
  const Nanos give_up = m.clock.now() + 300 * kMillisecond;
  while (got.size() < kBytes && m.clock.now() < give_up) {
    if (pc::inportb(LSR) & 0x01) got.push_back(pc::inportb(RBR));
    ASSERT_LE(m.clock.now(), m.clock.host_now()) << "machine time ran ahead of the host";
  }
  EXPECT_EQ(host.stalls, 4) << "the host was not late; the test shows nothing";
  EXPECT_GE(host.largest_lag, 10 * kMillisecond);
  EXPECT_EQ(m.uart(0)->overruns(), 0u);
  ASSERT_EQ(got.size(), std::size_t{kBytes});
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(got[static_cast<std::size_t>(i)], i & 0xFF) << i;
  m.attach_serial(0, nullptr);
}

TEST(RealTime, CatchingUpAfterALateHostSkipsNoTick) {
  Machine m(real_time());
  LateHost host(m, 1, std::chrono::milliseconds(200));
  host.max_stalls = 1;
  m.host = &host;
  // An idle program reading the ticks: the first pump stalls for about four
  // ticks' worth of host time, which the machine then lives through tick by
  // tick.
  std::vector<std::int32_t> seen{pc::bios_ticks()};
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (host.stalls == 0 || m.clock.lag() > 2 * kMillisecond) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up);
    const std::int32_t t = pc::bios_ticks();
    if (t != seen.back()) seen.push_back(t);
  }
  EXPECT_GE(host.largest_lag, 150 * kMillisecond);
  EXPECT_GE(seen.back() - seen.front(), 3) << "the stall should have lasted several ticks";
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i], seen[i - 1] + 1) << "tick skipped";
}

TEST(RealTime, MachineTimeFollowsTheHostAndPort80KeepsItsHostTime) {
  Machine m(real_time());
  const Nanos t0 = m.clock.now();
  const auto h0 = std::chrono::steady_clock::now();
  // Ordinary services cost 1 us of machine time each but never push it past
  // the host clock.
  for (int i = 0; i < 20000; ++i) {
    pc::outportb(0x3FF, 0);  // the scratch register
    ASSERT_LE(m.clock.now(), m.clock.host_now());
  }
  // 10000 writes to port 0x80 take about 10 ms of host time, as a real
  // dongle's pulses need, and the machine is then not behind.
  const Nanos t1 = m.clock.now();
  const auto h1 = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; ++i) pc::outportb(0x80, 0);
  const auto host_spent = std::chrono::steady_clock::now() - h1;
  EXPECT_GE(host_spent, std::chrono::milliseconds(10));
  EXPECT_GE(m.clock.now() - t1, 9 * kMillisecond);
  EXPECT_LE(m.clock.now() - t0,
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - h0).count());
  // The port 0x80 writes took longer on the host than their cost, so the
  // machine is a little behind; an idle program catches up at once, and then
  // sleeps until the next event: it does not come early on the host's clock.
  while (m.clock.lag() > 100 * kMicrosecond) (void)pc::bios_key_ready();
  bool fired = false;
  const Nanos at = m.clock.now() + 3 * kMillisecond;
  const auto h2 = std::chrono::steady_clock::now();
  m.scheduler.at(at, [&fired] { fired = true; });
  while (!fired) (void)pc::bios_key_ready();
  EXPECT_GE(m.clock.now(), at);
  EXPECT_GE(std::chrono::steady_clock::now() - h2, std::chrono::microseconds(2900));
  EXPECT_EQ(m.clock.slipped(), 0);
}

TEST(RealTime, ALagOfMoreThanASecondIsGivenUp) {
  Machine m(real_time());
  LateHost host(m, 1, std::chrono::milliseconds(1300));
  host.max_stalls = 1;
  m.host = &host;
  const Nanos t0 = m.clock.now();
  while (host.stalls == 0) (void)pc::bios_key_ready();
  // The machine did not jump over the stall: it is behind by at most the
  // longest lag it keeps, and the rest was given up.
  EXPECT_LT(m.clock.now() - t0, 100 * kMillisecond);
  EXPECT_LE(host.largest_lag, pc::Clock::kMaxLag);
  EXPECT_GE(host.largest_lag, pc::Clock::kMaxLag - 50 * kMillisecond);
  EXPECT_GE(m.clock.slipped(), 250 * kMillisecond);
  // It then catches up with what it kept.
  while (m.clock.lag() > 2 * kMillisecond) (void)pc::bios_key_ready();
  EXPECT_GE(m.clock.now() - t0, pc::Clock::kMaxLag);
}

// A line whose far side keeps its own time: machine time keeps the host's,
// so a wait the program begins right after a stall of the host lasts its
// length in host time, and the stall is neither raced through nor given up.
// With the usual lag kept the machine races through the stall's time first,
// and the wait ends early on the host's clock: that is the case beside it,
// which shows the stall happened.
TEST(RealTime, KeepingTheHostsTimeMakesAWaitAfterAStallHoldInHostTime) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "machine time keeps the host's" : "the usual lag");
    Machine m(real_time());
    if (keep) m.clock.keep_host_time();
    LateHost host(m, 1, std::chrono::milliseconds(60));
    host.max_stalls = 1;
    m.host = &host;
    const Nanos t0 = m.clock.now();
    while (host.stalls == 0) (void)pc::bios_key_ready();
    const auto h0 = std::chrono::steady_clock::now();
    pc::delay(30);
    const auto waited = std::chrono::steady_clock::now() - h0;
    EXPECT_EQ(m.clock.slipped(), 0);
    if (keep) {
      // From the host's time when the wait began, as the machine last read it.
      EXPECT_GE(waited, std::chrono::microseconds(29900));
      EXPECT_GE(m.clock.now() - t0, 90 * kMillisecond) << "the stall and the wait were both lived";
      EXPECT_LE(m.clock.lag(), 100 * kMicrosecond);
    } else {
      EXPECT_LT(waited, std::chrono::milliseconds(25));
      EXPECT_GE(m.clock.lag(), 25 * kMillisecond) << "still behind, racing";
    }
  }
}

}  // namespace
