// Interrupt delivery, the vector table and the port bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/machine.h"

namespace {

using pc::Machine;

// What the handlers below saw, in order.
std::vector<std::string> g_log;
// Starts true so that a false value proves a handler ran and saw the flag off.
bool g_flag_inside = true;
// chaining_handler passes control on to this, so a test must fill it before that handler can run.
pc::InterruptHandler g_previous = nullptr;
// A negative number means no line is lowered; 0 cannot stand for that, because IRQ 0 is a real
// line.
int g_irq_to_clear = -1;

// IRQ 4 handler of a well-behaved driver: clears its cause, sends EOI.
void irq4_handler() {
  g_log.push_back("irq4");
  g_flag_inside = pc::interrupts_enabled();
  // The line goes down before the EOI. With the line still high, the EOI would make the same
  // interrupt due again.
  Machine::current().pic.set_line(4, false);
  pc::outportb(0x20, 0x20);
}

// Leaves its cause and sends no EOI.
void irq4_forgetful() { g_log.push_back("irq4"); }

// Sends EOI but never clears its cause.
void irq4_stuck() {
  g_log.push_back("irq4");
  pc::outportb(0x20, 0x20);
}

void irq3_handler() {
  g_log.push_back("irq3");
  Machine::current().pic.set_line(3, false);
  pc::outportb(0x20, 0x20);
}

// Raises IRQ 3 while serving IRQ 4 and calls into the PC (even enables
// interrupts): IRQ 3 must wait until this handler has returned.
void irq4_raises_irq3() {
  g_log.push_back("irq4 begin");
  Machine& m = Machine::current();
  m.pic.set_line(4, false);
  // After this EOI the controller has nothing in service, so it no longer holds IRQ 3 back. What
  // keeps it waiting is the rule that handlers do not nest.
  pc::outportb(0x20, 0x20);
  m.pic.set_line(3, true);
  // Outside a handler this call delivers whatever is pending. Here "irq3" must not appear in the
  // log before "irq4 end".
  pc::enable();
  (void)pc::inportb(0x21);
  (void)pc::bios_key_ready();
  g_log.push_back("irq4 end");
}

void chaining_handler() {
  g_log.push_back("mine");
  pc::call_interrupt_handler(g_previous);
  // The line is lowered after the previous handler has run, so that one still finds the cause
  // present.
  if (g_irq_to_clear >= 0) Machine::current().pic.set_line(g_irq_to_clear, false);
}

class CpuTest : public ::testing::Test {
 protected:
  // The handlers are plain functions and report through globals, which outlive a single test.
  // Without this reset, one test would see the log and flags of the one before.
  void SetUp() override {
    g_log.clear();
    g_flag_inside = true;
    g_previous = nullptr;
    g_irq_to_clear = -1;
  }
  // Reads the mask register and clears one bit, leaving the other lines as they were: from 0xB8,
  // unmask(4) writes 0xA8. The write may itself deliver an interrupt that was waiting, so install
  // the handler first.
  void unmask(int irq) { pc::outportb(0x21, static_cast<std::uint8_t>(pc::inportb(0x21) & ~(1 << irq))); }
  static pc::MachineConfig no_serial_ports() {
    pc::MachineConfig config;
    config.serial_ports = 0;  // the test drives IRQ 3 and 4 itself
    return config;
  }
  // The handlers reach this object through Machine::current(), so a test must not build a second
  // Machine while it expects them to act on m.
  Machine m{no_serial_ports()};
};

TEST_F(CpuTest, PowerOnState) {
  EXPECT_TRUE(pc::interrupts_enabled());
  EXPECT_EQ(pc::inportb(0x21), 0xB8);  // IRQ 3, 4, 5, 7 masked
  for (int v = 0; v < 256; ++v) EXPECT_EQ(pc::getvect(v), &pc::default_interrupt_handler) << v;
  EXPECT_EQ(pc::inportb(0x1234), 0xFF);  // nothing on the bus there
  pc::outportb(0x1234, 0x55);            // and writes go nowhere
}

TEST_F(CpuTest, SetvectInstallsAndGetvectReturnsTheCurrentHandler) {
  // Hardware line n uses vector 8 + n, so 0x0C belongs to IRQ 4 and 0x0B to IRQ 3.
  pc::setvect(0x0C, irq4_handler);
  EXPECT_EQ(pc::getvect(0x0C), &irq4_handler);
  pc::setvect(0x0C, irq3_handler);
  EXPECT_EQ(pc::getvect(0x0C), &irq3_handler);
  EXPECT_EQ(pc::getvect(0x0B), &pc::default_interrupt_handler);
  // Numbers outside 0 to 255 give null, which a caller can tell from the default handler of an
  // unused vector.
  EXPECT_EQ(pc::getvect(-1), nullptr);
  EXPECT_EQ(pc::getvect(256), nullptr);
}

TEST_F(CpuTest, MaskedLineIsNotDelivered) {
  pc::setvect(0x0C, irq4_handler);
  m.pic.set_line(4, true);
  // Each port access is a chance to deliver, so ten of them with an empty log show that the mask
  // holds the line back.
  for (int i = 0; i < 10; ++i) (void)pc::inportb(0x20);
  EXPECT_TRUE(g_log.empty());
  unmask(4);  // the unmasking write is the instruction boundary
  EXPECT_EQ(g_log, std::vector<std::string>{"irq4"});
  EXPECT_FALSE(g_flag_inside) << "handlers run with interrupts disabled";
  EXPECT_TRUE(pc::interrupts_enabled()) << "the flag is restored afterwards";
  EXPECT_EQ(m.pic.isr, 0);
  EXPECT_EQ(m.pic.eoi_count, 1);
}

TEST_F(CpuTest, NothingIsDeliveredWhileDisabledAndEnableDeliversAtOnce) {
  pc::setvect(0x0C, irq4_handler);
  unmask(4);
  // The line is raised after the flag goes off, so the calls that follow all run with an unmasked
  // interrupt waiting.
  pc::disable();
  m.pic.set_line(4, true);
  (void)pc::inportb(0x3FD);
  (void)pc::bios_key_ready();
  pc::delay(10);
  (void)pc::bios_ticks();
  EXPECT_TRUE(g_log.empty());
  pc::enable();
  EXPECT_EQ(g_log, std::vector<std::string>{"irq4"});
}

TEST_F(CpuTest, InServiceBitHoldsOffTheLineUntilEoi) {
  pc::setvect(0x0C, irq4_forgetful);
  unmask(4);
  m.pic.set_line(4, true);
  (void)pc::inportb(0x21);
  ASSERT_EQ(g_log.size(), 1u);
  // Bit 4 is set when IRQ 4 is delivered and stays set, because irq4_forgetful sends no EOI.
  EXPECT_EQ(m.pic.isr, 0x10);
  for (int i = 0; i < 5; ++i) (void)pc::inportb(0x21);
  EXPECT_EQ(g_log.size(), 1u) << "no second delivery before EOI";
  pc::outportb(0x20, 0x20);  // EOI with the line still high: delivered again
  EXPECT_EQ(g_log.size(), 2u);
  m.pic.set_line(4, false);
  // The second delivery set the in-service bit again, so a second EOI is needed. With the line now
  // low it brings no third delivery.
  pc::outportb(0x20, 0x20);
  (void)pc::inportb(0x21);
  EXPECT_EQ(g_log.size(), 2u);
  EXPECT_EQ(m.pic.isr, 0);
}

TEST_F(CpuTest, PriorityAndNonSpecificEoi) {
  // Table: lines raised, mask, in service -> what pending() reports.
  struct Case {
    std::uint8_t irr, imr, isr;
    int pending;
  };
  const Case cases[] = {
      {0x00, 0x00, 0x00, -1}, {0x18, 0x00, 0x00, 3}, {0x18, 0x08, 0x00, 4}, {0x10, 0x00, 0x08, -1},
      {0x08, 0x00, 0x10, 3},  {0x10, 0x00, 0x10, -1}, {0x81, 0x01, 0x00, 7}, {0xFF, 0xFF, 0x00, -1},
  };
  for (const Case& c : cases) {
    m.pic.irr = c.irr;
    m.pic.imr = c.imr;
    m.pic.isr = c.isr;
    EXPECT_EQ(m.pic.pending(), c.pending) << int(c.irr) << " " << int(c.imr) << " " << int(c.isr);
  }
  m.pic.irr = 0;
  // The port accesses below are delivery points too, so every line is masked while the registers
  // are set by hand.
  m.pic.imr = 0xFF;
  m.pic.isr = 0x18;
  pc::outportb(0x20, 0x20);
  EXPECT_EQ(m.pic.isr, 0x10) << "non-specific EOI ends the highest-priority one";
  // The choice of register stays in force for later reads of port 0x20, until another such command
  // changes it.
  pc::outportb(0x20, 0x0B);  // OCW3: read the ISR
  EXPECT_EQ(pc::inportb(0x20), 0x10);
  pc::outportb(0x20, 0x0A);  // OCW3: read the IRR
  m.pic.irr = 0x42;
  EXPECT_EQ(pc::inportb(0x20), 0x42);
}

TEST_F(CpuTest, HigherPriorityFirstAndNeverNested) {
  pc::setvect(0x0B, irq3_handler);
  pc::setvect(0x0C, irq4_raises_irq3);
  unmask(3);
  unmask(4);
  pc::disable();
  m.pic.set_line(4, true);
  // One call serves both: IRQ 4 is pending first, and IRQ 3, raised inside its handler, follows
  // once that has returned.
  pc::enable();
  EXPECT_EQ(g_log, (std::vector<std::string>{"irq4 begin", "irq4 end", "irq3"}));
  g_log.clear();
  pc::setvect(0x0C, irq4_handler);
  pc::disable();
  m.pic.set_line(4, true);
  // Raised second but served first: the order comes from the line number, not from the time of
  // raising.
  m.pic.set_line(3, true);
  pc::enable();
  EXPECT_EQ(g_log, (std::vector<std::string>{"irq3", "irq4"}));
}

TEST_F(CpuTest, AHandlerThatNeverClearsItsCauseCannotHang) {
  pc::setvect(0x0C, irq4_stuck);
  unmask(4);
  m.pic.set_line(4, true);
  (void)pc::inportb(0x21);
  EXPECT_GE(g_log.size(), 1u);
  // The handler's EOI with the line still high makes the interrupt due again at once, so one call
  // must limit how many it serves. The test accepts any limit up to 1024.
  EXPECT_LE(g_log.size(), 1024u);
  const auto after_one_call = g_log.size();
  (void)pc::inportb(0x21);
  EXPECT_GT(g_log.size(), after_one_call) << "still served on the next call";
}

TEST_F(CpuTest, ChainingToThePreviousHandler) {
  // The counter is global and may already hold calls from earlier tests, so the difference is what
  // gets compared.
  const int before = pc::default_interrupt_calls;
  // Must be read before setvect replaces the entry, or chaining_handler would end up calling
  // itself.
  g_previous = pc::getvect(0x0C);
  pc::setvect(0x0C, chaining_handler);
  g_irq_to_clear = 4;
  unmask(4);
  m.pic.set_line(4, true);
  (void)pc::inportb(0x21);
  EXPECT_EQ(g_log, std::vector<std::string>{"mine"});
  EXPECT_EQ(pc::default_interrupt_calls, before + 1) << "the previous owner ran";
  // Called directly, a handler runs as an interrupt: flag off inside, restored after.
  g_log.clear();
  g_flag_inside = true;
  pc::call_interrupt_handler(irq4_handler);
  EXPECT_FALSE(g_flag_inside);
  EXPECT_TRUE(pc::interrupts_enabled());
  pc::disable();
  pc::call_interrupt_handler(irq4_handler);
  EXPECT_FALSE(pc::interrupts_enabled()) << "a disabled flag stays disabled";
}

TEST_F(CpuTest, PortBusMapsHandlersAndTracesAccesses) {
  std::vector<std::uint8_t> written;
  // The reader returns a constant and the writer collects bytes, so a read cannot be mistaken for
  // an echo of the last write.
  m.map_port(0x300, [] { return std::uint8_t{0x42}; }, [&](std::uint8_t v) { written.push_back(v); });
  m.trace_ports = true;
  pc::outportb(0x300, 7);
  pc::outportb(0x300, 9);
  EXPECT_EQ(pc::inportb(0x300), 0x42);
  EXPECT_EQ(written, (std::vector<std::uint8_t>{7, 9}));
  ASSERT_EQ(m.port_trace.size(), 3u);
  EXPECT_TRUE(m.port_trace[0].write);
  EXPECT_EQ(m.port_trace[0].port, 0x300);
  EXPECT_EQ(m.port_trace[1].value, 9);
  EXPECT_FALSE(m.port_trace[2].write);
  EXPECT_EQ(m.port_trace[2].value, 0x42);
  // Port accesses take simulated time, so the later one carries a larger time stamp.
  EXPECT_LT(m.port_trace[0].time, m.port_trace[2].time);
}

TEST_F(CpuTest, Port80WritesAreCounted) {
  for (int i = 0; i < 25; ++i) pc::outportb(0x80, 0);
  EXPECT_EQ(m.port80_writes, 25u);
}

// Destroying a machine makes the one before it current again, so machines must end in the reverse
// order of their creation.
TEST(Machine, CurrentMachineNestsAndRestores) {
  Machine outer;
  EXPECT_EQ(&Machine::current(), &outer);
  {
    Machine inner;
    EXPECT_EQ(&Machine::current(), &inner);
  }
  EXPECT_EQ(&Machine::current(), &outer);
}

TEST(Machine, SerialPortTableFollowsThePortsPresent) {
  struct Case {
    int ports;
    std::uint16_t expected[4];
  };
  const Case cases[] = {
      {4, {0x3F8, 0x2F8, 0x3E8, 0x2E8}}, {2, {0x3F8, 0x2F8, 0, 0}}, {0, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.serial_ports = c.ports;
    Machine m(config);
    for (int i = 0; i < 4; ++i) {
      // The table at 0040:0000 has one 16-bit word for each port, so entry i lies at offset 2 * i.
      // An absent port has 0 there and a null uart(i).
      EXPECT_EQ(pc::peek(0x40, static_cast<std::uint16_t>(2 * i)), c.expected[i]) << c.ports << " " << i;
      EXPECT_EQ(m.uart(i) != nullptr, c.expected[i] != 0);
    }
  }
}

// The top three bits of the parameter byte choose the divisor and the low five go to the line
// control register. 0xE3 gives divisor 12 and line control 0x03; 0xFF has the same top bits, hence
// 12 again, with 0x1F.
TEST(Machine, BiosSerialInitProgramsLineControlAndDivisor) {
  struct Case {
    std::uint8_t params;
    std::uint16_t divisor;
  };
  const Case cases[] = {{0x03, 1047}, {0x43, 384}, {0x83, 96}, {0xA3, 48}, {0xC3, 24}, {0xE3, 12}, {0xFF, 12}};
  for (const Case& c : cases) {
    Machine m;
    m.trace_ports = true;
    pc::bios_serial_init(c.params, 1);  // COM2 at 0x2F8
    ASSERT_EQ(m.port_trace.size(), 4u);
    // Writing 0x80 to line control first turns the next two ports into the divisor's low and high
    // byte: 1047 is 0x0417, so 0x17 and then 0x04. The last write clears that bit again, giving
    // the ports back their normal use.
    const std::uint16_t ports[] = {0x2FB, 0x2F8, 0x2F9, 0x2FB};
    const std::uint8_t values[] = {0x80, static_cast<std::uint8_t>(c.divisor & 0xFF),
                                   static_cast<std::uint8_t>(c.divisor >> 8),
                                   static_cast<std::uint8_t>(c.params & 0x1F)};
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(m.port_trace[i].write);
      EXPECT_EQ(m.port_trace[i].port, ports[i]) << i;
      EXPECT_EQ(m.port_trace[i].value, values[i]) << int(c.params) << " " << i;
    }
  }
  pc::MachineConfig one_port;
  one_port.serial_ports = 1;
  Machine m(one_port);
  m.trace_ports = true;
  pc::bios_serial_init(0xE3, 1);
  // Index 7 lies beyond the four-entry table and must be ignored just like the missing second
  // port.
  pc::bios_serial_init(0xE3, 7);
  EXPECT_TRUE(m.port_trace.empty()) << "an absent port is not programmed";
}

TEST(Machine, MemoryOutsideTheBiosAreaAndDisplayIsEmpty) {
  Machine m;
  EXPECT_EQ(pc::peekb(0x1000, 0), 0xFF);
  pc::pokeb(0x1000, 0, 1);
  EXPECT_EQ(pc::peekb(0x1000, 0), 0xFF);
  pc::pokeb(0x40, 0x10, 0x5A);
  EXPECT_EQ(pc::peekb(0x40, 0x10), 0x5A);
  // The tick counter runs at about 18.2 a second, so 1000 ms make 18 whole ticks.
  pc::delay(1000);
  // The counter is 32 bits wide with its low word first, so the word at 0x6E is shifted up by 16.
  const std::uint32_t ticks = static_cast<std::uint32_t>(pc::peek(0x40, 0x6C)) |
                              static_cast<std::uint32_t>(pc::peek(0x40, 0x6E)) << 16;
  EXPECT_EQ(ticks, m.clock.ticks()) << "0040:006C is the tick counter";
  EXPECT_EQ(ticks, 18u);
}

}  // namespace
