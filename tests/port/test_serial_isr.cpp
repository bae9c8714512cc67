// The interrupt handler and the receive queue.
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
constexpr std::uint16_t COM2_BASE = 0x2F8;

// The handler the port's vector had before the program hooked it. It owns
// the modem status and acknowledges it by reading the register.
int previous_calls = 0;
int eoi_at_previous_call = -1;
void previous_handler() {
  ++previous_calls;
  eoi_at_previous_call = pc::Machine::current().pic.eoi_count;
  pc::inportb(COM2_BASE + 6);
}

class SerialIsr : public ::testing::Test {
 protected:
  void SetUp() override {
    port_test::start_state(COM2);
    m.attach_serial(COM2, &wire);
    previous_calls = 0;
    eoi_at_previous_call = -1;
    pc::setvect(0x0B, previous_handler);
    uart_open(DIVISOR_9600);
  }

  // Lets machine time run until every scheduled byte has arrived.
  void run_for(pc::Nanos d) { m.wait_until(m.clock.now() + d); }

  pc::Machine m;
  port_test::WireDevice wire{m};
};

std::vector<std::uint8_t> numbered(int n) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  return bytes;
}

TEST_F(SerialIsr, QueueHoldsAtMost255AndKeepsTheFirstInOrder) {
  const auto bytes = numbered(300);
  wire.receive_at(m.clock.now() + pc::kMillisecond, bytes);
  run_for(400 * pc::kMillisecond);
  EXPECT_EQ(app.rx_count, 255);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(app.rx_queue[i], bytes[i]) << i;
  // Each byte past the limit overwrote the last place; the last one stays.
  EXPECT_EQ(app.rx_queue[255], bytes[299]);
  EXPECT_EQ(previous_calls, 0);
}

TEST_F(SerialIsr, PopTakesTheOldestWhileBytesKeepArriving) {
  const auto bytes = numbered(60);
  wire.receive_at(m.clock.now() + pc::kMillisecond, bytes);
  std::vector<std::uint8_t> popped;
  while (popped.size() < bytes.size()) {
    if (app.rx_count > 0) {
      popped.push_back(rx_pop());
    } else {
      run_for(300 * pc::kMicrosecond);
    }
    ASSERT_LT(m.clock.now(), pc::kSecond * 5);
  }
  EXPECT_EQ(popped, bytes);
  EXPECT_EQ(app.rx_count, 0);
}

TEST_F(SerialIsr, PopOfAnEmptyQueueLeavesTheCountAtZero) {
  ASSERT_EQ(app.rx_count, 0);
  rx_pop();
  EXPECT_EQ(app.rx_count, 0);
  wire.receive_at(m.clock.now() + pc::kMillisecond, {0x42});
  run_for(5 * pc::kMillisecond);
  ASSERT_EQ(app.rx_count, 1);
  EXPECT_EQ(app.rx_queue[0], 0x42);
}

TEST_F(SerialIsr, BytesLeftInTheFifoTooLongAreFlushed) {
  // Interrupts off for longer than four character times: the UART reports a
  // character time-out, and the handler empties the FIFOs, losing the bytes.
  pc::disable();
  wire.receive_at(m.clock.now() + pc::kMillisecond, {0x11, 0x22, 0x33});
  m.wait_until(m.clock.now() + 10 * pc::kMillisecond);
  EXPECT_EQ(app.rx_count, 0);
  EXPECT_EQ(m.uart(COM2)->rx_fifo_size(), 3u);
  const int eoi_before = m.pic.eoi_count;
  pc::enable();
  EXPECT_EQ(m.pic.eoi_count - eoi_before, 1);
  EXPECT_EQ(m.uart(COM2)->rx_fifo_size(), 0u);
  EXPECT_EQ(app.rx_count, 0);
  EXPECT_EQ(previous_calls, 0);
  // The next byte is received as usual.
  wire.receive_at(m.clock.now() + pc::kMillisecond, {0x44});
  run_for(5 * pc::kMillisecond);
  ASSERT_EQ(app.rx_count, 1);
  EXPECT_EQ(app.rx_queue[0], 0x44);
}

TEST_F(SerialIsr, OneByteIsTakenPerInterrupt) {
  // Two bytes in the FIFO within a character time: two interrupts.
  pc::disable();
  wire.receive_at(m.clock.now() + pc::kMillisecond, {0x11, 0x22});
  m.wait_until(m.clock.now() + pc::kMillisecond + 2 * pc::kMillisecond + 100 * pc::kMicrosecond);
  ASSERT_EQ(m.uart(COM2)->rx_fifo_size(), 2u);
  const int eoi_before = m.pic.eoi_count;
  pc::enable();
  EXPECT_EQ(m.pic.eoi_count - eoi_before, 2);
  ASSERT_EQ(app.rx_count, 2);
  EXPECT_EQ(app.rx_queue[0], 0x11);
  EXPECT_EQ(app.rx_queue[1], 0x22);
}

TEST_F(SerialIsr, ByteWithFramingErrorIsAcknowledgedAndQueued) {
  // A byte at the wrong speed arrives as a framing error: the line status
  // interrupt is answered, and the byte itself still reaches the queue.
  m.scheduler.at(m.clock.now() + pc::kMillisecond, [this] {
    m.uart(COM2)->deliver(0x55, 115200);
  });
  run_for(5 * pc::kMillisecond);
  EXPECT_EQ(app.rx_count, 1);
  EXPECT_EQ(pc::inportb(COM2_BASE + 5), 0x60);
  EXPECT_EQ(previous_calls, 0);
}

TEST_F(SerialIsr, TransmitterEmptyIsPassedOnAfterTheEndOfInterrupt) {
  const int eoi_before = m.pic.eoi_count;
  pc::outportb(COM2_BASE + 1, 0x07);  // also interrupt on an empty transmitter
  run_for(pc::kMillisecond);
  EXPECT_EQ(previous_calls, 1);
  EXPECT_EQ(eoi_at_previous_call, eoi_before + 1);
  EXPECT_EQ(app.rx_count, 0);
}

TEST_F(SerialIsr, ModemStatusIsPassedOnAfterTheEndOfInterrupt) {
  const int eoi_before = m.pic.eoi_count;
  pc::outportb(COM2_BASE + 1, 0x0D);  // also interrupt on a modem status change
  m.scheduler.at(m.clock.now() + pc::kMillisecond, [this] { wire.modem_lines(true, true, false, false); });
  run_for(2 * pc::kMillisecond);
  EXPECT_EQ(previous_calls, 1);
  EXPECT_EQ(eoi_at_previous_call, eoi_before + 1);
  EXPECT_EQ(app.rx_count, 0);
}

TEST_F(SerialIsr, NothingPendingIsPassedOn) {
  // Identification 0x01 (no interrupt) keeps bits 1..3 at 0: the previous
  // handler gets it.
  const int eoi_before = m.pic.eoi_count;
  pc::call_interrupt_handler(serial_isr);
  EXPECT_EQ(previous_calls, 1);
  EXPECT_EQ(eoi_at_previous_call, eoi_before + 1);
}

}  // namespace
