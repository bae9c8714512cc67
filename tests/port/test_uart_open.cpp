// Opening, closing and clearing the port: the transceiver switching
// sequences, the programmed speed, the interrupt hook and a missing port.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "pc/machine.h"
#include "pc/uart.h"
#include "port/port_fixture.h"
#include "port/uart_driver.h"

namespace {

// Runs the port driver on a simulated PC and judges it by the port accesses, registers and
// interrupt vectors left behind. In the fixture, start_state selects COM2, a wire device collects
// the sent bytes, and tracing records the accesses, which switching_sequence condenses into short
// text steps. The trace grows across calls, so tests that open the port repeatedly clear it first.
// The global app carries the port base, the queue count and the saved vector between uart_open and
// uart_close. The UartPorts tests build their own machines, because they vary the COM port or
// leave it out.
constexpr int COM2 = 1;
constexpr std::uint16_t COM2_BASE = 0x2F8;

// The port accesses of a run, reduced to what the transceiver sees: writes
// to the modem control register, runs of delay writes, and bytes written to
// the transmit register before the line control is first programmed.
std::vector<std::string> switching_sequence(const std::vector<pc::Machine::PortAccess>& trace,
                                            std::uint16_t base) {
  std::vector<std::string> out;
  // Offset 0 is also the low divisor byte once line control sets its latch bit. The flag is never
  // reset, so the divisor write of 12 after "thr 00" is not mistaken for a sent byte.
  bool line_programmed = false;
  int delays = 0;
  // Must run before each entry is added, or a delay would be listed after the step it preceded. An
  // empty run adds nothing, which is why "mcr 03" and "mcr 0B" can stand side by side.
  auto flush = [&] {
    if (delays > 0) out.push_back("delay " + std::to_string(delays));
    delays = 0;
  };
  char text[16];
  for (const auto& a : trace) {
    // Reads are dropped without ending a delay run; so are writes to registers not listed here.
    if (!a.write) continue;
    if (a.port == 0x80) {
      ++delays;
      continue;
    }
    if (a.port == base + 3) line_programmed = true;
    if (a.port == base + 4) {
      flush();
      std::snprintf(text, sizeof text, "mcr %02X", a.value);
      out.push_back(text);
    } else if (a.port == base && !line_programmed) {
      flush();
      std::snprintf(text, sizeof text, "thr %02X", a.value);
      out.push_back(text);
    }
  }
  // A delay at the very end has no later step to flush it.
  flush();
  return out;
}

class UartOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    port_test::start_state(COM2);
    m.attach_serial(COM2, &wire);
    // Switched on last, so that the trace starts with the call under test.
    m.trace_ports = true;
  }
  pc::Uart& uart() { return *m.uart(COM2); }

  pc::Machine m;
  // Declared after the machine it refers to, so it is built later and destroyed earlier.
  port_test::WireDevice wire{m};
};

TEST_F(UartOpen, At9600ResetsTheTransceiver) {
  EXPECT_EQ(uart_open(DIVISOR_9600), 0);
  EXPECT_EQ(switching_sequence(m.port_trace, COM2_BASE),
            (std::vector<std::string>{"mcr 03", "delay 10000", "mcr 02", "delay 200", "mcr 03",
                                      "delay 20", "mcr 0B"}));
  // 10000 + 200 + 20: the three runs account for every delay write.
  EXPECT_EQ(m.port80_writes, 10220u);
  EXPECT_TRUE(wire.sent.empty());
}

TEST_F(UartOpen, At115200SendsTheSpeedCodeInControlMode) {
  EXPECT_EQ(uart_open(DIVISOR_115200), 0);
  EXPECT_EQ(switching_sequence(m.port_trace, COM2_BASE),
            (std::vector<std::string>{"mcr 01", "delay 10", "thr 00", "delay 2000", "mcr 03", "mcr 0B"}));
  // The control byte left at the old speed, before control mode ended.
  ASSERT_EQ(wire.sent.size(), 1u);
  EXPECT_EQ(wire.sent[0].byte, 0x00);
  EXPECT_EQ(wire.sent[0].bits_per_second, 9600u);
  // Stays 0 if the 0x03 write is missing, and the comparison below then fails.
  pc::Nanos control_mode_end = 0;
  for (const auto& a : m.port_trace) {
    if (a.write && a.port == COM2_BASE + 4 && a.value == 0x03) control_mode_end = a.time;
  }
  EXPECT_LT(wire.sent[0].time, control_mode_end);
}

// The speeds between, each from 9600 bit/s: each one's control byte, sent
// the same way. (From another speed the port first goes back to 9600 bit/s
// for the control byte: the transceiver test shows that it gets there.)
TEST_F(UartOpen, TheSpeedsBetweenSendTheirOwnCodes) {
  struct Case {
    std::uint8_t divisor;
    const char* code;
  };
  for (const Case c : {Case{DIVISOR_57600, "thr 01"}, Case{DIVISOR_38400, "thr 02"}, Case{DIVISOR_19200, "thr 03"}}) {
    SCOPED_TRACE(int(c.divisor));
    // Opening and closing at 9600 bit/s sets the starting speed; clearing the trace then removes
    // that open's own switching steps.
    uart_open(DIVISOR_9600);
    uart_close();
    m.port_trace.clear();
    EXPECT_EQ(uart_open(c.divisor), 0);
    EXPECT_EQ(switching_sequence(m.port_trace, COM2_BASE),
              (std::vector<std::string>{"mcr 01", "delay 10", c.code, "delay 2000", "mcr 03", "mcr 0B"}));
    EXPECT_EQ(uart().divisor(), c.divisor);
    uart_close();
  }
}

TEST_F(UartOpen, OtherDivisorSwitchesNothing) {
  // Divisor 4 is 28800 bit/s (115200 / 4), a speed without a control code: only the final modem
  // control write remains.
  EXPECT_EQ(uart_open(4), 0);
  EXPECT_EQ(switching_sequence(m.port_trace, COM2_BASE), (std::vector<std::string>{"mcr 0B"}));
  EXPECT_EQ(uart().divisor(), 4);
}

TEST_F(UartOpen, ProgramsTheDivisorAfterTheBiosInitialisation) {
  for (std::uint8_t divisor : {DIVISOR_9600, DIVISOR_115200}) {
    SCOPED_TRACE(int(divisor));
    m.port_trace.clear();
    uart_open(divisor);
    // The BIOS programs 9600 bit/s 8N1 first; the program's own divisor is
    // the one that stays.
    EXPECT_EQ(uart().divisor(), divisor);
    EXPECT_EQ(uart().line_control(), 0x03);
    using Write = std::pair<int, int>;  // register offset, value
    std::vector<Write> writes;
    for (const auto& a : m.port_trace) {
      // Modem control, at offset 4, and the delay port are left out, so the writes of one
      // programming block become neighbours and can be checked by index.
      if (a.write && a.port >= COM2_BASE && a.port <= COM2_BASE + 3) writes.emplace_back(a.port - COM2_BASE, a.value);
    }
    // Starts past the end, so a missing 0x83 fails the assertion instead of indexing wrongly. The
    // last match wins.
    std::size_t latch = writes.size();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      // 0x83 is the divisor latch bit 0x80 together with the 8N1 setting 0x03.
      if (writes[i] == Write{3, 0x83}) latch = i;
    }
    ASSERT_LT(latch + 3, writes.size());
    // Before it, the BIOS set 9600 bit/s, 8N1 (its parameter byte 0xE3).
    std::size_t bios = writes.size();
    for (std::size_t i = 0; i < latch; ++i) {
      if (writes[i] == Write{3, 0x80}) bios = i;
    }
    // The whole BIOS block has to end before the program's own block begins.
    ASSERT_LT(bios + 3, latch);
    EXPECT_EQ(writes[bios + 1], (Write{0, 12}));
    EXPECT_EQ(writes[bios + 2], (Write{1, 0}));
    EXPECT_EQ(writes[bios + 3], (Write{3, 0x03}));
    // With the latch open, offsets 0 and 1 take the low and high divisor bytes; writing 0x03
    // closes it again.
    EXPECT_EQ(writes[latch + 1], (Write{0, divisor}));
    EXPECT_EQ(writes[latch + 2], (Write{1, 0}));
    EXPECT_EQ(writes[latch + 3], (Write{3, 0x03}));
    EXPECT_EQ(uart().modem_control(), 0x0B);
    // Bits 0 and 2: received data and line status interrupts.
    EXPECT_EQ(uart().interrupt_enable(), 0x05);
    uart_close();
  }
}

TEST_F(UartOpen, EmptiesTheQueueAndLooksThePortUp) {
  // Stale values, so that only a real reset and lookup can pass.
  app.rx_count = 17;
  app.port_base = 0x1234;
  uart_open(DIVISOR_9600);
  EXPECT_EQ(app.rx_count, 0);
  EXPECT_EQ(app.port_base, COM2_BASE);
  // Nothing but the port itself, the delay port and the interrupt
  // controller is touched.
  for (const auto& a : m.port_trace) {
    const bool own = (a.port >= COM2_BASE && a.port <= COM2_BASE + 7) || a.port == 0x80 ||
                     a.port == 0x20 || a.port == 0x21;
    EXPECT_TRUE(own) << std::hex << a.port;
  }
}

TEST_F(UartOpen, CloseQuietensAndUnhooks) {
  const pc::InterruptHandler before = pc::getvect(0x0B);
  uart_open(DIVISOR_9600);
  uart_close();
  EXPECT_EQ(pc::getvect(0x0B), before);
  EXPECT_EQ(uart().modem_control(), 0x00);
  EXPECT_EQ(uart().interrupt_enable(), 0x00);
  // COM2 uses IRQ 3, hence vector 8 + 3 = 0x0B and mask bit 1 << 3 = 0x08; a set bit blocks the
  // interrupt.
  EXPECT_EQ(m.pic.imr & 0x08, 0x08);
  EXPECT_FALSE(uart().irq_line());
}

TEST_F(UartOpen, OpeningTwiceKeepsThePreviousHandler) {
  const pc::InterruptHandler before = pc::getvect(0x0B);
  uart_open(DIVISOR_9600);
  uart_open(DIVISOR_9600);
  // Had the second open saved the driver's own handler, closing would put that back instead of the
  // original.
  EXPECT_EQ(app.saved_serial_vector, before);
  uart_close();
  EXPECT_EQ(pc::getvect(0x0B), before);
}

TEST_F(UartOpen, ClearEmptiesTheFifosThenReadsEveryStatus) {
  m.port_trace.clear();
  uart_clear(COM2_BASE);
  ASSERT_EQ(m.port_trace.size(), 5u);
  // Offset 2 appears twice because a write reaches FIFO control and a read interrupt
  // identification. Reading line status, data, identification and modem status clears the pending
  // interrupt causes.
  const std::vector<std::pair<std::uint16_t, bool>> expected = {
      {COM2_BASE + 2, true}, {COM2_BASE + 5, false}, {COM2_BASE + 0, false},
      {COM2_BASE + 2, false}, {COM2_BASE + 6, false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m.port_trace[i].port, expected[i].first) << i;
    EXPECT_EQ(m.port_trace[i].write, expected[i].second) << i;
  }
  // Enables the FIFOs and empties both.
  EXPECT_EQ(m.port_trace[0].value, 0x07);
}

TEST(UartPorts, VectorAndMaskBitPerComPort) {
  struct Case {
    int com_index;
    std::uint16_t base;
    int vector;
    std::uint8_t mask_bit;
  };
  // COM1 and COM3 share IRQ 4, COM2 and COM4 IRQ 3.
  const Case cases[] = {{0, 0x3F8, 0x0C, 0x10}, {1, 0x2F8, 0x0B, 0x08}, {2, 0x3E8, 0x0C, 0x10},
                        {3, 0x2E8, 0x0B, 0x08}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.com_index);
    pc::Machine m;
    port_test::start_state(c.com_index);
    // With everything masked, the one bit that opening clears stands out: 0xFF becomes 0xF7 for
    // COM2.
    m.pic.imr = 0xFF;
    const int other = c.vector == 0x0C ? 0x0B : 0x0C;
    const pc::InterruptHandler before = pc::getvect(c.vector);
    const pc::InterruptHandler other_before = pc::getvect(other);

    uart_open(DIVISOR_9600);
    EXPECT_EQ(app.port_base, c.base);
    EXPECT_EQ(pc::getvect(c.vector), &serial_isr);
    EXPECT_EQ(app.saved_serial_vector, before);
    EXPECT_EQ(pc::getvect(other), other_before);
    EXPECT_EQ(m.pic.imr, static_cast<std::uint8_t>(0xFF & ~c.mask_bit));
    EXPECT_EQ(m.uart(c.com_index)->modem_control(), 0x0B);

    uart_close();
    EXPECT_EQ(pc::getvect(c.vector), before);
    EXPECT_EQ(m.pic.imr, 0xFF);
  }
}

TEST(UartPorts, MissingPortIsReportedAndLeftAlone) {
  pc::MachineConfig config;
  config.serial_ports = 1;  // only COM1
  config.echo_text_mode = false;
  pc::Machine m(config);
  port_test::start_state(COM2);
  ASSERT_EQ(bios_port_address(), 0);
  const pc::InterruptHandler before = pc::getvect(0x0B);
  const std::uint8_t imr = m.pic.imr;
  m.trace_ports = true;

  // The result is 0 even without a port; the status row checked at the end carries the report.
  EXPECT_EQ(uart_open(DIVISOR_9600), 0);
  const std::uint8_t data[] = {0xC0, 0xC1};
  EXPECT_EQ(uart_send(data, 2), -1);
  // The base is 0 here, so clearing must recognise it and not access ports 0 to 6.
  uart_clear(app.port_base);
  uart_close();
  EXPECT_EQ(uart_open(DIVISOR_115200), 0);

  EXPECT_TRUE(m.port_trace.empty());
  EXPECT_EQ(m.port80_writes, 0u);
  EXPECT_EQ(pc::getvect(0x0B), before);
  EXPECT_EQ(m.pic.imr, imr);
  EXPECT_EQ(app.port_base, 0);
  const std::string status = m.vga.text_row(23).substr(0, 38);
  EXPECT_EQ(status.substr(0, 5), " COM2") << status;
}

}  // namespace
