// The CPU's side of the services: port I/O, the interrupt flag and vectors,
// and real-mode memory (the BIOS data area and display memory).
#include "pc/machine.h"
#include "pc/service_entry.h"

namespace pc {

// The value is sampled before idle_poll, so the caller gets the port as it stood on entry, not as
// the poll may leave it.
std::uint8_t inportb(std::uint16_t port) {
  Machine& m = enter_poll();
  const std::uint8_t v = m.port_in(port);
  m.idle_poll();
  return v;
}

void outportb(std::uint16_t port, std::uint8_t value) {
  Machine& m = Machine::current();
  m.spend(kServiceCost);
  m.activity();
  // Whatever is already due is handled before the write, so it still meets the device in its old
  // state.
  m.service();
  m.port_out(port, value);
  m.service();  // what the write raised (an unmasked line, a UART interrupt) is taken now
}

void disable() {
  Machine& m = Machine::current();
  m.cpu.interrupt_flag = false;
}

void enable() {
  Machine& m = Machine::current();
  m.cpu.interrupt_flag = true;
  // Interrupts held back while the flag was clear get their chance here, not at some later service
  // call.
  m.service();
}

bool interrupts_enabled() { return Machine::current().cpu.interrupt_flag; }

InterruptHandler getvect(int vector) {
  Machine& m = enter_active();
  if (vector < 0 || vector > 255) return nullptr;
  return m.cpu.vectors[static_cast<std::size_t>(vector)];
}

void setvect(int vector, InterruptHandler handler) {
  Machine& m = enter_active();
  if (vector < 0 || vector > 255) return;
  m.cpu.vectors[static_cast<std::size_t>(vector)] = handler;
}

// Runs a handler with interrupts off, then puts back the caller's flag instead of simply setting
// it, so a call made with interrupts disabled leaves them disabled. The restore sits in a
// destructor and so also happens if the handler throws. A null handler does nothing.
void call_interrupt_handler(InterruptHandler handler) {
  Machine& m = Machine::current();
  const bool saved = m.cpu.interrupt_flag;
  m.cpu.interrupt_flag = false;
  struct Restore {
    Cpu& cpu;
    bool flag;
    ~Restore() { cpu.interrupt_flag = flag; }
  } restore{m.cpu, saved};
  if (handler) handler();
}

// ---- memory ------------------------------------------------------------------

namespace {

constexpr std::uint16_t kBiosSegment = 0x40;
constexpr std::uint16_t kVideoSegment = 0xA000;
constexpr std::uint16_t kTickCounter = 0x6C;  // dword in the BIOS data area

// Stores the count low byte first: 0x00012345 becomes 45 23 01 00 at offsets 0x6C to 0x6F.
void refresh_tick_counter(Machine& m) {
  const std::uint32_t t = m.clock.ticks();
  for (int i = 0; i < 4; ++i) {
    m.bios_data[static_cast<std::size_t>(kTickCounter + i)] = static_cast<std::uint8_t>(t >> (8 * i));
  }
}

}  // namespace

// Segments are matched by number, not by the physical address they form: 0x0040:0x006C reaches the
// tick counter, while 0x0000:0x046C reads 0xFF like any other unmapped place.
std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset) {
  Machine& m = Machine::current();
  if (segment == kVideoSegment) return m.vga.memory_read(offset);
  if (segment == kBiosSegment && offset < m.bios_data.size()) {
    // The counter is brought up to date only when one of its four bytes is read. Nothing here
    // moves the clock, so both halves of a peek see the same tick.
    if (offset >= kTickCounter && offset < kTickCounter + 4) refresh_tick_counter(m);
    return m.bios_data[offset];
  }
  return 0xFF;
}

std::uint16_t peek(std::uint16_t segment, std::uint16_t offset) {
  const std::uint8_t lo = peekb(segment, offset);
  // The offset wraps within the segment: the high byte of a word at 0xFFFF comes from offset 0.
  const std::uint8_t hi = peekb(segment, static_cast<std::uint16_t>(offset + 1));
  return static_cast<std::uint16_t>(lo | hi << 8);
}

// Writes outside display memory and the BIOS data area are silently dropped.
void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
  Machine& m = Machine::current();
  if (segment == kVideoSegment) {
    m.activity();
    m.vga.memory_write(offset, value);
  } else if (segment == kBiosSegment && offset < m.bios_data.size()) {
    m.bios_data[offset] = value;
  }
}

void poke(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
  pokeb(segment, offset, static_cast<std::uint8_t>(value & 0xFF));
  pokeb(segment, static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t video_read(std::uint16_t offset) { return Machine::current().vga.memory_read(offset); }

void video_write(std::uint16_t offset, std::uint8_t value) {
  Machine& m = Machine::current();
  m.activity();
  m.vga.memory_write(offset, value);
}

void video_copy_out(std::uint8_t* dest, std::size_t count) {
  if (!dest) return;
  Machine& m = Machine::current();
  // Stops after one full segment, since the 16-bit offset would start again at 0; with a count of
  // 70000 the last 4464 bytes of dest stay untouched.
  for (std::size_t i = 0; i < count && i < 65536; ++i) dest[i] = m.vga.memory_read(static_cast<std::uint16_t>(i));
}

void video_copy_in(const std::uint8_t* src, std::size_t count) {
  if (!src) return;
  Machine& m = Machine::current();
  m.activity();
  for (std::size_t i = 0; i < count && i < 65536; ++i) m.vga.memory_write(static_cast<std::uint16_t>(i), src[i]);
}

}  // namespace pc
