// The 16550A UART model, driven through its I/O ports as the program does.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/uart.h"

namespace {

// Checks the UART on COM1 by the values its ports return, the times its bytes leave and the
// interrupts it requests. The fixture attaches a Recorder to the line: written bytes reach it
// through transmitted() as machine time passes, while received bytes are handed straight to the
// UART with deliver(). Reads have effects: LSR clears error flags, RBR takes a byte, IIR clears a
// transmitter-empty request it reports and MSR clears the change bits. The order of the
// expectations therefore matters, and an added read can change the ones after it.
constexpr std::uint16_t COM1 = 0x3F8;
// One port can serve two registers: at offset 2 a read gives IIR and a write goes to FCR, and
// writes to RBR are bytes to send. While bit 7 of LCR is set, RBR and IER are the divisor's low
// and high byte.
constexpr std::uint16_t RBR = COM1 + 0, IER = COM1 + 1, IIR = COM1 + 2, FCR = COM1 + 2, LCR = COM1 + 3,
                        MCR = COM1 + 4, LSR = COM1 + 5, MSR = COM1 + 6, SCR = COM1 + 7;

class Recorder : public pc::SerialDevice {
 public:
  explicit Recorder(pc::Machine& machine) : machine_(machine) {}
  struct Sent {
    std::uint8_t byte;
    std::uint32_t bits_per_second;
    pc::Nanos time;
  };
  void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override {
    sent.push_back({byte, bits_per_second, machine_.clock.now()});
  }
  void modem_control(bool dtr, bool rts) override { lines.push_back((dtr ? 1 : 0) | (rts ? 2 : 0)); }
  void line_format(std::uint32_t bits_per_second, std::uint8_t lcr) override {
    formats.push_back({bits_per_second, lcr});
  }
  std::vector<Sent> sent;
  std::vector<int> lines;
  std::vector<std::pair<std::uint32_t, std::uint8_t>> formats;

 private:
  pc::Machine& machine_;
};

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override { m.attach_serial(0, &device); }

  // Bit 7 in 0x83 opens the divisor latch, so the next two writes set the speed instead of sending
  // a byte and enabling interrupts; 0x03 closes it, with 8 data bits, no parity and one stop bit.
  // Divisor 12 gives 115200 / 12 = 9600 bit/s. IER and MCR keep what they held.
  void program(std::uint16_t divisor, std::uint8_t fcr) {
    pc::outportb(LCR, 0x83);
    pc::outportb(RBR, static_cast<std::uint8_t>(divisor & 0xFF));
    pc::outportb(IER, static_cast<std::uint8_t>(divisor >> 8));
    pc::outportb(LCR, 0x03);
    pc::outportb(FCR, fcr);
  }
  pc::Uart& uart() { return *m.uart(0); }
  void arrive(std::uint8_t byte) { uart().deliver(byte, uart().bits_per_second()); }
  void run_for(pc::Nanos d) { m.wait_until(m.clock.now() + d); }
  bool irq4() const { return m.pic.irr & 0x10; }

  pc::Machine m;
  Recorder device{m};
};

TEST_F(UartTest, DivisorLatchSharesTheDataAndInterruptEnableRegisters) {
  pc::outportb(LCR, 0x83);
  pc::outportb(RBR, 0x34);
  pc::outportb(IER, 0x12);
  EXPECT_EQ(pc::inportb(RBR), 0x34);
  EXPECT_EQ(pc::inportb(IER), 0x12);
  EXPECT_EQ(uart().divisor(), 0x1234);
  EXPECT_EQ(uart().interrupt_enable(), 0);  // the latch took both writes
  pc::outportb(LCR, 0x03);
  pc::outportb(IER, 0xFF);
  EXPECT_EQ(pc::inportb(IER), 0x0F);  // the upper four bits do not exist
  EXPECT_EQ(pc::inportb(LCR), 0x03);
  pc::outportb(MCR, 0xFF);
  EXPECT_EQ(pc::inportb(MCR), 0x1F);
  pc::outportb(SCR, 0xA5);
  EXPECT_EQ(pc::inportb(SCR), 0xA5);
  // The device learns the format when the latch closes.
  ASSERT_FALSE(device.formats.empty());
  EXPECT_EQ(device.formats.back(), (std::pair<std::uint32_t, std::uint8_t>{115200 / 0x1234, 0x03}));
}

TEST_F(UartTest, EachByteTakesTenBitTimesAtTheProgrammedSpeed) {
  struct Case {
    std::uint16_t divisor;
    std::uint32_t speed;
    pc::Nanos byte_time;
  };
  // Ten bits at 9600 bit/s take 1,041,666.67 ns; byte_time drops the fraction.
  for (const Case c : {Case{12, 9600, 1'041'666}, Case{1, 115200, 86'805}, Case{3, 38400, 260'416}}) {
    SCOPED_TRACE(c.speed);
    device.sent.clear();
    program(c.divisor, 0x07);
    EXPECT_EQ(uart().byte_time(), c.byte_time);
    pc::outportb(RBR, 0xA1);
    // Read after the write has paid its own cost: the shifter starts at this moment, so the send
    // times below are exact multiples of the byte time.
    const pc::Nanos start = m.clock.now();
    pc::outportb(RBR, 0xA2);  // waits in the transmit FIFO
    EXPECT_EQ(pc::inportb(LSR), 0x00);  // holding register full, shifter busy
    m.wait_for([&] { return device.sent.size() == 1; });
    EXPECT_EQ(pc::inportb(LSR), 0x20);  // second byte in the shifter
    m.wait_for([&] { return device.sent.size() == 2; });
    EXPECT_EQ(pc::inportb(LSR), 0x60);
    EXPECT_EQ(device.sent[0].time - start, c.byte_time);
    EXPECT_EQ(device.sent[1].time - start, 2 * c.byte_time);
    EXPECT_EQ(device.sent[0].byte, 0xA1);
    EXPECT_EQ(device.sent[1].byte, 0xA2);
    EXPECT_EQ(device.sent[1].bits_per_second, c.speed);
  }
}

TEST_F(UartTest, ReceiveFifoHoldsSixteenAndFlagsTheOverrun) {
  program(12, 0x07);
  // 0x40 to 0x4F fill the FIFO; 0x50 and 0x51 find it full and are dropped, so the oldest bytes
  // survive.
  for (int i = 0; i < 18; ++i) arrive(static_cast<std::uint8_t>(0x40 + i));
  EXPECT_EQ(uart().rx_fifo_size(), 16u);
  EXPECT_EQ(uart().receive_room(), 0u);
  EXPECT_EQ(pc::inportb(LSR), 0x63);  // OE, data ready, transmitter idle
  EXPECT_EQ(pc::inportb(LSR), 0x61);  // OE was cleared by the read
  for (int i = 0; i < 16; ++i) ASSERT_EQ(pc::inportb(RBR), 0x40 + i);  // the first sixteen
  EXPECT_EQ(pc::inportb(LSR), 0x60);
}

TEST_F(UartTest, WithoutFifoTheNewByteOverwritesTheHoldingRegister) {
  program(12, 0x00);
  arrive(0x11);
  arrive(0x22);
  EXPECT_EQ(pc::inportb(LSR), 0x63);
  EXPECT_EQ(pc::inportb(RBR), 0x22);
  EXPECT_EQ(pc::inportb(LSR), 0x60);
}

TEST_F(UartTest, FifoControlSevenEmptiesBothFifos) {
  program(12, 0x07);
  arrive(0x11);
  arrive(0x22);
  pc::outportb(RBR, 1);
  pc::outportb(RBR, 2);
  pc::outportb(RBR, 3);
  pc::outportb(FCR, 0x07);
  EXPECT_EQ(uart().rx_fifo_size(), 0u);
  EXPECT_EQ(uart().tx_fifo_size(), 0u);
  // Three bytes at 9600 bit/s need about 3.1 ms, so bytes 2 and 3 would have shown up within 5 ms
  // had the FIFO kept them.
  run_for(5 * pc::kMillisecond);
  ASSERT_EQ(device.sent.size(), 1u);  // the byte already in the shifter still leaves
  EXPECT_EQ(pc::inportb(LSR), 0x60);
}

TEST_F(UartTest, SpeedMismatchArrivesAsGarbageWithFramingError) {
  struct Case {
    std::uint16_t divisor;
    std::uint32_t sent_at;
    bool good;
  };
  for (const Case c : {Case{12, 9600, true}, Case{12, 115200, false}, Case{1, 9600, false},
                       Case{1, 115200, true}, Case{1, pc::kGarbledSpeed, false}}) {
    SCOPED_TRACE(testing::Message() << c.divisor << " " << c.sent_at);
    program(c.divisor, 0x07);
    uart().deliver(0x5A, c.sent_at);
    if (c.good) {
      EXPECT_EQ(pc::inportb(LSR), 0x61);
      EXPECT_EQ(pc::inportb(RBR), 0x5A);
    } else {
      // 0x80 is an error in the FIFO, 0x60 an idle transmitter, 0x08 the framing error and 0x01
      // data ready. Reading LSR clears 0x08 alone; 0x80 goes when the bad byte is taken.
      EXPECT_EQ(pc::inportb(LSR), 0xE9);  // FIFO error, FE, data ready
      EXPECT_EQ(pc::inportb(LSR), 0xE1);  // FE read; the byte is still there
      EXPECT_NE(pc::inportb(RBR), 0x5A);
    }
    EXPECT_EQ(pc::inportb(LSR), 0x60);
  }
}

TEST_F(UartTest, ErrorShowsWhenItsByteReachesTheTopOfTheFifo) {
  program(1, 0x07);
  arrive(0x31);
  uart().deliver(0x32, 9600);
  EXPECT_EQ(pc::inportb(LSR), 0xE1);  // an error in the FIFO, not yet at the top
  EXPECT_EQ(pc::inportb(RBR), 0x31);
  EXPECT_EQ(pc::inportb(LSR), 0xE9);
  pc::inportb(RBR);
  EXPECT_EQ(pc::inportb(LSR), 0x60);
}

TEST_F(UartTest, InterruptIdentificationFollowsThePriorities) {
  struct Case {
    bool fifo;
    std::uint8_t high_bits;
  };
  for (const Case c : {Case{true, 0xC0}, Case{false, 0x00}}) {
    SCOPED_TRACE(c.fifo);
    program(12, c.fifo ? 0x07 : 0x00);
    pc::outportb(IER, 0x00);
    pc::inportb(MSR);
    EXPECT_EQ(pc::inportb(IIR), c.high_bits | 0x01);
    uart().modem_status(true, false, false, false);  // CTS changes
    uart().deliver(0x77, 115200);                    // a byte with FE
    pc::outportb(IER, 0x0F);                         // THR empty: raised at once
    // All four causes are pending now and IIR names the highest: line status 6, received data 4,
    // transmitter empty 2, modem status 0. Each goes away by its own read, of LSR, RBR, IIR and
    // MSR in turn, which uncovers the next.
    EXPECT_EQ(pc::inportb(IIR), c.high_bits | 0x06);
    pc::inportb(LSR);
    EXPECT_EQ(pc::inportb(IIR), c.high_bits | 0x04);
    pc::inportb(RBR);
    EXPECT_EQ(pc::inportb(IIR), c.high_bits | 0x02);  // reading it clears it
    EXPECT_EQ(pc::inportb(IIR), c.high_bits | 0x00);
    EXPECT_EQ(pc::inportb(MSR), 0x11);  // CTS and its delta
    EXPECT_EQ(pc::inportb(IIR), c.high_bits | 0x01);
    pc::outportb(IER, 0x00);
    uart().modem_status(false, false, false, false);
  }
}

TEST_F(UartTest, TransmitterEmptyInterruptWhenTheFifoEmpties) {
  program(1, 0x07);
  pc::outportb(IER, 0x02);
  EXPECT_EQ(pc::inportb(IIR), 0xC2);
  EXPECT_EQ(pc::inportb(IIR), 0xC1);
  pc::outportb(RBR, 1);  // straight into the shifter: the FIFO is empty again
  EXPECT_EQ(pc::inportb(IIR), 0xC2);
  pc::outportb(RBR, 2);
  pc::outportb(RBR, 3);
  // Bytes 2 and 3 wait behind byte 1, so there is nothing to report until both have left the FIFO.
  EXPECT_EQ(pc::inportb(IIR), 0xC1);
  m.wait_for([&] { return device.sent.size() == 2; });  // byte 3 moved to the shifter
  EXPECT_EQ(pc::inportb(IIR), 0xC2);
}

TEST_F(UartTest, CharacterTimeoutAfterFourCharacterTimesWithoutARead) {
  struct Case {
    std::uint8_t fcr;
    int bytes;
    std::uint8_t before;  // identification before the time-out
  };
  // 0xC7 sets the trigger at 14 bytes, so three bytes alone request nothing; 0x07 sets it at 1, so
  // one byte is reported as data at once. In both cases the time-out then takes over the
  // identification.
  for (const Case c : {Case{0xC7, 3, 0xC1}, Case{0x07, 1, 0xC4}}) {
    SCOPED_TRACE(c.fcr);
    program(12, c.fcr);
    pc::outportb(IER, 0x01);
    for (int i = 0; i < c.bytes; ++i) arrive(static_cast<std::uint8_t>(i));
    const pc::Nanos last = m.clock.now();
    EXPECT_EQ(pc::inportb(IIR), c.before);
    m.wait_until(last + 4 * uart().byte_time() - 2 * pc::kMicrosecond);  // the read itself costs 1 us
    EXPECT_EQ(pc::inportb(IIR), c.before);
    m.wait_until(last + 4 * uart().byte_time());
    EXPECT_EQ(pc::inportb(IIR), 0xCC);
    pc::inportb(RBR);  // a read clears it and restarts the timer
    // Two bytes are left in the first case, below the trigger, and none in the second, so both
    // expect 0xC1.
    EXPECT_EQ(pc::inportb(IIR), c.bytes > 1 ? c.before : 0xC1);
    pc::outportb(FCR, 0x07);
    pc::outportb(IER, 0x00);
  }
}

TEST_F(UartTest, NoCharacterTimeoutWithoutFifos) {
  program(12, 0x00);
  pc::outportb(IER, 0x01);
  arrive(0x42);
  run_for(20 * pc::kMillisecond);
  EXPECT_EQ(pc::inportb(IIR), 0x04);
  EXPECT_EQ(pc::inportb(RBR), 0x42);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  program(12, 0x07);
  pc::outportb(IER, 0x01);
  // DTR and RTS without OUT2 (0x08): the request stays inside the UART, and setting OUT2 later
  // passes it on without a new byte.
  pc::outportb(MCR, 0x03);
  arrive(0x42);
  EXPECT_FALSE(uart().irq_line());
  EXPECT_FALSE(irq4());
  pc::outportb(MCR, 0x0B);
  EXPECT_TRUE(irq4());
  pc::inportb(RBR);
  EXPECT_FALSE(irq4());
}

TEST_F(UartTest, UartsSharingAnIrqDriveItTogether) {
  program(12, 0x07);  // COM1 on IRQ 4 requests
  pc::outportb(IER, 0x01);
  pc::outportb(MCR, 0x0B);
  arrive(0x42);
  ASSERT_TRUE(irq4());
  constexpr std::uint16_t COM3 = 0x3E8;  // also IRQ 4, quiet
  // Raises and drops OUT2 on COM3 while it has no request; this must not take down the line that
  // COM1 still holds.
  pc::outportb(COM3 + 4, 0x08);
  pc::outportb(COM3 + 4, 0x00);
  EXPECT_TRUE(irq4());
  pc::inportb(RBR);
  EXPECT_FALSE(irq4());
}

TEST_F(UartTest, ModemControlReachesTheDeviceOnlyWhenDtrOrRtsChange) {
  // 0x0B, 0x0A and 0x08 change just OUT2 from the value before and are not passed on, so seven
  // writes make four calls.
  for (const int v : {0x03, 0x0B, 0x02, 0x0A, 0x01, 0x00, 0x08}) pc::outportb(MCR, static_cast<std::uint8_t>(v));
  EXPECT_EQ(device.lines, (std::vector<int>{3, 2, 1, 0}));
}

}  // namespace
