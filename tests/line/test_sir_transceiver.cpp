// The SIR transceiver: speed switching by DTR, RTS and the control byte, and
// bytes over the IR medium, driven through the UART as the program drives it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "line/ir_medium.h"
#include "line/line_fixture.h"
#include "line/sir_transceiver.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

using line::SirTransceiver;
using line_test::ComPort;
using Mode = SirTransceiver::Mode;

// Listens on the medium: what the transceivers put on it.
class Listener : public line::IrEndpoint {
 public:
  // Joins and leaves with its own lifetime, so the medium must outlive it.
  explicit Listener(line::IrMedium& medium) : medium_(medium) { medium_.join(this); }
  ~Listener() override { medium_.leave(this); }
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    heard.push_back({byte, bits_per_second});
  }
  std::vector<std::pair<std::uint8_t, std::uint32_t>> heard;

 private:
  line::IrMedium& medium_;
};

class Transceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    m.attach_serial(0, &com1_ir);
    m.attach_serial(1, &com2_ir);
  }
  // The transceivers are destroyed before the machine, which is declared ahead of them, so they
  // are taken off its ports first.
  void TearDown() override {
    m.attach_serial(0, nullptr);
    m.attach_serial(1, nullptr);
  }
  void run_for(pc::Nanos d) { m.wait_until(m.clock.now() + d); }

  // The order matters: the transceivers and the listener hold references to the machine and the
  // medium, and members are destroyed last to first.
  pc::Machine m;
  line::IrMedium medium;
  SirTransceiver com1_ir{m, medium};
  SirTransceiver com2_ir{m, medium};
  Listener listener{medium};
  ComPort com1{0x3F8};
  ComPort com2{0x2F8};
};

TEST(SirControlByte, SelectsTheSpeedsOfTheDongle) {
  struct Case {
    std::uint8_t control;
    std::uint32_t speed;
  };
  // 0x10 and 0x14 give the same speeds as 0x00 and 0x04, so bit 4 does not matter to the choice. A
  // result of 0 means that the byte selects no speed.
  for (const Case c : {Case{0x00, 115200}, Case{0x01, 57600}, Case{0x02, 38400}, Case{0x03, 19200},
                       Case{0x04, 9600}, Case{0x10, 115200}, Case{0x14, 9600}, Case{0x05, 0}, Case{0x08, 0},
                       Case{0x20, 0}, Case{0xFF, 0}}) {
    EXPECT_EQ(line::sir_control_speed(c.control), c.speed) << int{c.control};
  }
}

TEST_F(Transceiver, ModemLinesSelectTheMode) {
  struct Case {
    std::uint8_t mcr;
    Mode mode;
  };
  // Bit 0 of the MCR is DTR and bit 1 is RTS. DTR alone gives control mode, RTS alone reset, both
  // data mode. Bit 3 must make no difference: 0x0B acts as 0x03, and 0x08 as 0x00.
  for (const Case c : {Case{0x00, Mode::Off}, Case{0x02, Mode::Reset}, Case{0x01, Mode::Control},
                       Case{0x03, Mode::Data}, Case{0x0B, Mode::Data}, Case{0x08, Mode::Off}}) {
    com1.mcr(c.mcr);
    EXPECT_EQ(com1_ir.mode(), c.mode) << int{c.mcr};
  }
}

TEST_F(Transceiver, ControlByteSwitchesTo115200AndTheDtrPulseResetsTo9600) {
  // The argument is the UART divisor: 115200 / 12 is 9600. Opening with 1 goes through control
  // mode, where the byte that selects 115200 is sent.
  com1.open(12);
  EXPECT_EQ(com1_ir.speed(), 9600u);
  com1.close();
  com1.open(1);
  EXPECT_EQ(com1_ir.mode(), Mode::Data);
  EXPECT_EQ(com1_ir.speed(), 115200u);
  EXPECT_EQ(com1_ir.rejected_control(), 0u);
  EXPECT_TRUE(listener.heard.empty()) << "the control byte is not light";
  // Back to 9600 with the lines kept up: only the DTR pulse does it.
  com1.open(12);
  EXPECT_EQ(com1_ir.speed(), 9600u);
}

TEST_F(Transceiver, PowerOffForgetsTheSpeed) {
  com1.open(12);
  com1.close();
  com1.open(1);
  ASSERT_EQ(com1_ir.speed(), 115200u);
  // Both lines drop and rise together without a pulse on DTR alone, so the return to 9600 comes
  // from the power loss and not from a reset.
  com1.mcr(0x00);
  com1.mcr(0x03);
  EXPECT_EQ(com1_ir.speed(), 9600u);
}

TEST_F(Transceiver, ControlByteCountsOnlyWhenItLeftBeforeControlModeEnded) {
  // One byte at 9600 bit/s takes 1041.7 us; each delay write is about 1 us.
  struct Case {
    int settle;
    std::uint32_t speed;
  };
  for (const Case c : {Case{10, 9600}, Case{1000, 9600}, Case{1100, 115200}, Case{2000, 115200}}) {
    SCOPED_TRACE(c.settle);
    // Opening at 9600 resets the transceiver in each round; otherwise a 115200 left by the round
    // before could pass for a successful switch.
    com1.open(12);
    com1.close();
    com1.open(1, [&] { com1.transceiver_115200(0x00, c.settle); });
    EXPECT_EQ(com1_ir.speed(), c.speed);
    run_for(2 * pc::kMillisecond);  // a cut byte finishes in data mode and goes nowhere
    EXPECT_TRUE(listener.heard.empty());
    com1.close();
  }
}

TEST_F(Transceiver, ControlByteAtAnotherSpeedIsRejected) {
  // The transceiver still listens at 9600, so a control byte sent at 115200 is unreadable to it:
  // the speed stays and the rejection is counted.
  com1.set_divisor(1);  // the UART already at 115200
  com1.transceiver_115200();
  EXPECT_EQ(com1_ir.speed(), 9600u);
  EXPECT_EQ(com1_ir.rejected_control(), 1u);
}

TEST_F(Transceiver, DataModeSendsAtTheTransceiversSpeedAndNeverEchoes) {
  com1.open(12);
  com1.close();
  com1.open(1);
  line_test::hook_com2();
  com2.open(12);
  com2.close();
  com2.open(1);
  const std::vector<std::uint8_t> frame = {0xC0, 0xC0, 0xFF, 0x93, 0x81, 0x01, 0x14, 0x00, 0x00,
                                           0x7D, 0x5D, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                           0x88, 0x99, 0xAA, 0xBB, 0x3E, 0x9D, 0xC1};
  // Drops whatever arrived while the two ports were being set up, so the comparison sees the frame
  // alone.
  line_test::com2_received().clear();
  com1.send(frame);
  run_for(pc::kMillisecond);
  std::vector<std::uint8_t> got;
  for (const auto& r : line_test::com2_received()) {
    got.push_back(r.byte);
    // 0x9E covers the error bits of the line status: overrun 0x02, parity 0x04, framing 0x08,
    // break 0x10 and the FIFO error 0x80.
    EXPECT_EQ(r.line_status & 0x9E, 0) << "no error with byte " << int{r.byte};
  }
  EXPECT_EQ(got, frame);
  EXPECT_EQ(m.uart(0)->rx_fifo_size(), 0u) << "no echo of its own transmission";
  ASSERT_EQ(listener.heard.size(), frame.size());
  for (const auto& [byte, speed] : listener.heard) EXPECT_EQ(speed, 115200u);
  EXPECT_EQ(m.uart(1)->overruns(), 0u);
}

TEST_F(Transceiver, SpeedMismatchGivesFramingErrorsNeverGoodBytes) {
  // The sender on COM1 is switched to 115200 properly; the receiver on COM2
  // runs its UART at 115200 but its transceiver is left at 9600 in one of
  // several ways.
  struct Case {
    const char* name;
    std::function<void(ComPort&)> mis_switch;
  };
  // Each entry ends with the transceiver at 9600 by another route. The second waits about 100 us,
  // far less than the 1041.7 us its control byte needs to leave; the third sends a code that
  // selects no speed.
  const std::vector<Case> cases = {
      {"control byte skipped", [](ComPort& p) { p.transceiver_skipped_byte(); }},
      {"control mode ended too early", [](ComPort& p) { p.transceiver_115200(0x00, 100); }},
      {"unknown control code", [](ComPort& p) { p.transceiver_115200(0x07); }},
      {"only the 9600 reset", [](ComPort& p) { p.transceiver_9600(); }},
  };
  const std::vector<std::uint8_t> frame = {0xC0, 0xFF, 0x93, 0x11, 0x22, 0x33, 0xC1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    com1.open(12);
    com1.close();
    com1.open(1);
    line_test::hook_com2();
    com2.open(12);
    com2.close();
    // The divisor 1 puts the UART at 115200, while the function passed in replaces the proper
    // switching of the transceiver.
    com2.open(1, [&] { c.mis_switch(com2); });
    ASSERT_EQ(com2_ir.speed(), 9600u);
    line_test::com2_received().clear();
    com1.send(frame);
    run_for(pc::kMillisecond);
    const auto& got = line_test::com2_received();
    EXPECT_EQ(got.size(), frame.size());
    for (const auto& r : got) {
      EXPECT_EQ(r.line_status & 0x88, 0x88) << "FIFO error and framing error";
      EXPECT_EQ(r.byte, pc::uart_reg::kGarbageByte);
    }
    // What the mis-switched side sends goes nowhere.
    const std::size_t heard = listener.heard.size();
    com2.send({0x01, 0x02});
    EXPECT_EQ(listener.heard.size(), heard);
    EXPECT_EQ(m.uart(0)->rx_fifo_size(), 0u);
    com1.close();
    com2.close();
  }
}

TEST_F(Transceiver, DarkAndDeafWhileOffResetOrInControlMode) {
  com2.open(12);
  for (const std::uint8_t lines : std::vector<std::uint8_t>{0x00, 0x02, 0x01}) {
    SCOPED_TRACE(int{lines});
    com1.open(12);
    com1.mcr(lines);
    // Writing 0x07 to the FIFO control register keeps the FIFOs on and empties both, so bytes from
    // an earlier round cannot hide what this one receives.
    pc::outportb(0x2F8 + 2, 0x07);
    com1.send({0x41});
    com2.send({0x42});
    run_for(pc::kMillisecond);
    EXPECT_EQ(m.uart(0)->rx_fifo_size(), 0u);
    EXPECT_EQ(m.uart(1)->rx_fifo_size(), 0u);
    // COM2 is in data mode and its 0x42 does go out as light, so the listener is not expected to
    // be empty; what must be absent is COM1's 0x41.
    for (const auto& [byte, speed] : listener.heard) EXPECT_NE(byte, 0x41);
  }
}

}  // namespace
