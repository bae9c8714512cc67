// The peer link on the real clock: the other copy's bytes wait in the socket
// while this process is late (its front end stalls), and reach the UART one
// wire time apart on the machine's timeline, so its FIFO never overruns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "line/ir_medium.h"
#include "line/line_fixture.h"
#include "line/peer/peer_link.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

// A front end that sleeps 10 ms in each of its next `stalls` pumps once armed.
class LateHost : public pc::HostHooks {
 public:
  explicit LateHost(pc::Machine& m) : m_(m) {}
  void pump() override {
    if (stalls_left == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    --stalls_left;
    largest_lag = std::max(largest_lag, m_.clock.lag());
  }
  int stalls_left = 0;
  pc::Nanos largest_lag = 0;

 private:
  pc::Machine& m_;
};

TEST(PeerLinkRealTime, ABurstFromTheOtherCopyWaitsForALateProgram) {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  config.echo_text_mode = false;
  pc::Machine m(config);
  LateHost host(m);
  m.host = &host;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  line::IrMedium medium;
  std::unique_ptr<line::PeerLink> link = line::PeerLink::over(m, medium, fds[0]);
  line::PeerTransceiver transceiver(m, medium, *link);
  m.attach_serial(1, &transceiver);
  line_test::hook_com2();
  line_test::ComPort com2(0x2F8);
  com2.open(1);  // 115200 bit/s, transceiver in data mode, receive interrupt on
  pc::delay(2);   // light only counts once data mode has lasted a whole byte

  // The other copy sends a long frame's worth at once: 1000 bytes, about
  // 87 ms on the wire, all in the socket before this side reads any.
  constexpr int kBytes = 1000;
  std::vector<std::uint8_t> records;
  for (int i = 0; i < kBytes; ++i) {
    records.push_back(static_cast<std::uint8_t>(i * 7));
    for (std::uint32_t speed = 115200, k = 0; k < 4; ++k) records.push_back(static_cast<std::uint8_t>(speed >> (8 * k)));
  }
  ASSERT_EQ(write(fds[1], records.data(), records.size()), static_cast<ssize_t>(records.size()));
  host.stalls_left = 4;  // 40 ms late while they come in

  // An idle program: its interrupt handler takes the bytes.
  const pc::Nanos give_up = m.clock.now() + 400 * pc::kMillisecond;
  while (line_test::com2_received().size() < kBytes && m.clock.now() < give_up) (void)pc::bios_key_ready();

  EXPECT_EQ(host.stalls_left, 0);
  EXPECT_GE(host.largest_lag, 5 * pc::kMillisecond) << "the program was never late";
  EXPECT_EQ(m.uart(1)->overruns(), 0u);
  const auto& got = line_test::com2_received();
  ASSERT_EQ(got.size(), std::size_t{kBytes});
  for (int i = 0; i < kBytes; ++i) {
    ASSERT_EQ(got[static_cast<std::size_t>(i)].byte, static_cast<std::uint8_t>(i * 7)) << i;
    ASSERT_EQ(got[static_cast<std::size_t>(i)].line_status & 0x1E, 0) << i;  // no overrun, parity, framing, break
  }
  m.attach_serial(1, nullptr);
  close(fds[1]);
}

}  // namespace
