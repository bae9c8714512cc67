// Synchronous transmission: waiting for an idle line, one byte at a time,
// and the time limits.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/app_state.h"
#include "pc/machine.h"
#include "pc/uart.h"
#include "port/port_fixture.h"
#include "port/uart_driver.h"

namespace {

constexpr int COM2 = 1;
constexpr std::uint8_t COM2_MASK_BIT = 0x08;

class UartSend : public ::testing::Test {
 protected:
  void SetUp() override {
    port_test::start_state(COM2);
    m.attach_serial(COM2, &wire);
    uart_open(DIVISOR_115200);
    wire.sent.clear();
  }

  // A byte arrives while the port's interrupt is masked: the line status
  // reads 0x61 until the handler is let in at `unmask_at` (never when 0).
  void byte_waiting_until(pc::Nanos unmask_at) {
    m.pic.imr = static_cast<std::uint8_t>(m.pic.imr | COM2_MASK_BIT);
    wire.receive_at(m.clock.now() + pc::kMillisecond, {0x5A});
    m.wait_until(m.clock.now() + pc::kMillisecond + 20 * pc::kMicrosecond);
    ASSERT_EQ(pc::inportb(0x2F8 + 5), 0x61);
    if (unmask_at > 0) {
      m.scheduler.at(unmask_at, [this] { m.pic.imr = static_cast<std::uint8_t>(m.pic.imr & ~COM2_MASK_BIT); });
    }
  }

  pc::Machine m;
  port_test::WireDevice wire{m};
};

TEST_F(UartSend, EachByteLeavesBeforeTheNextIsWritten) {
  const std::vector<std::uint8_t> data = {0xC0, 0x1C, 0x11, 0x7E, 0x32, 0xC1};
  EXPECT_EQ(uart_send(data.data(), static_cast<std::uint16_t>(data.size())), 0);
  ASSERT_EQ(wire.sent_bytes(), data);
  const pc::Nanos byte_time = 10 * pc::kSecond / 115200;
  for (std::size_t i = 1; i < wire.sent.size(); ++i) {
    EXPECT_GE(wire.sent[i].time - wire.sent[i - 1].time, byte_time);
    EXPECT_EQ(wire.sent[i].bits_per_second, 115200u);
  }
  // When it returns, the last byte has left the UART.
  EXPECT_GE(m.clock.now(), wire.sent.back().time);
  EXPECT_EQ(pc::inportb(0x2F8 + 5), 0x60);
}

TEST_F(UartSend, NothingToSendReturnsOnceIdle) {
  EXPECT_EQ(uart_send(nullptr, 0), 0);
  EXPECT_TRUE(wire.sent.empty());
}

TEST_F(UartSend, WaitsForTheHandlerToTakeAWaitingByte) {
  // Let in within four character times, before the UART would report a
  // character time-out.
  const pc::Nanos unmask_at = m.clock.now() + pc::kMillisecond + 250 * pc::kMicrosecond;
  byte_waiting_until(unmask_at);
  const std::uint8_t data[] = {0x01, 0x02};
  EXPECT_EQ(uart_send(data, 2), 0);
  ASSERT_EQ(wire.sent.size(), 2u);
  EXPECT_GE(wire.sent[0].time, unmask_at);
  EXPECT_EQ(app.rx_count, 1);
  EXPECT_EQ(app.rx_queue[0], 0x5A);
}

TEST_F(UartSend, GivesUpAfter18TicksAndSendsNothing) {
  byte_waiting_until(0);
  const std::int32_t start = pc::bios_ticks();
  const std::uint8_t data[] = {0x01};
  EXPECT_EQ(uart_send(data, 1), -1);
  EXPECT_TRUE(wire.sent.empty());
  const std::int32_t waited = pc::bios_ticks() - start;
  EXPECT_GT(waited, SEND_START_TIMEOUT_TICKS);
  EXPECT_LE(waited, SEND_START_TIMEOUT_TICKS + 2);
}

TEST_F(UartSend, LineThatNeverTurnsIdleMidFrameEndsTheSend) {
  // A byte received while the first byte is on its way, with the handler
  // locked out, keeps the line status away from idle for good.
  m.pic.imr = static_cast<std::uint8_t>(m.pic.imr | COM2_MASK_BIT);
  wire.receive_at(m.clock.now() + 20 * pc::kMicrosecond, {0x5A});
  const std::int32_t start = pc::bios_ticks();
  const std::vector<std::uint8_t> data(40, 0x41);
  EXPECT_EQ(uart_send(data.data(), static_cast<std::uint16_t>(data.size())), -1);
  EXPECT_LT(wire.sent.size(), data.size());
  EXPECT_LE(pc::bios_ticks() - start, SEND_START_TIMEOUT_TICKS + 2);
}

}  // namespace
