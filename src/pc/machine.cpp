// The machine: its parts, the port bus, and the timeline that runs events,
// delivers interrupts and lets an idle program skip ahead (virtual time, and
// real time while it is behind the host clock) or sleep (real time).
#include "pc/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "pc/dos.h"
#include "pc/uart.h"

namespace pc {

namespace {

Machine* g_current = nullptr;

// Polls in a row after which the program counts as idle.
constexpr int kIdlePolls = 64;
// Interrupts delivered per service call at most, so that a handler that
// never clears its cause cannot hang the machine.
constexpr int kMaxDeliveries = 256;
// Real time: services between looks at the host clock for pumping the host.
constexpr int kPumpCheckInterval = 256;

struct ComPort {
  std::uint16_t base;
  int irq;
};
constexpr std::array<ComPort, 4> kComPorts{{{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}}};

}  // namespace

int default_interrupt_calls = 0;
void default_interrupt_handler() { ++default_interrupt_calls; }

// ---- PIC ---------------------------------------------------------------------

void Pic::set_line(int irq, bool level) {
  if (irq < 0 || irq > 7) return;
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  irr = static_cast<std::uint8_t>(level ? (irr | bit) : (irr & ~bit));
}

int Pic::pending() const {
  const std::uint8_t requests = static_cast<std::uint8_t>(irr & ~imr);
  if (requests == 0) return -1;
  for (int irq = 0; irq < 8; ++irq) {
    const auto bit = static_cast<std::uint8_t>(1u << irq);
    if (isr & bit) return -1;  // one of the same or higher priority is in service
    if (requests & bit) return irq;
  }
  return -1;
}

std::uint8_t Pic::read(std::uint16_t port) {
  if (port == 0x21) return imr;
  return read_isr ? isr : irr;
}

void Pic::write(std::uint16_t port, std::uint8_t value) {
  if (port == 0x21) {
    imr = value;
    return;
  }
  if (value == 0x20) {  // non-specific EOI: the highest-priority one in service
    for (int irq = 0; irq < 8; ++irq) {
      if (isr & (1u << irq)) {
        isr = static_cast<std::uint8_t>(isr & ~(1u << irq));
        break;
      }
    }
    ++eoi_count;
  } else if ((value & 0xF8) == 0x60) {  // specific EOI
    isr = static_cast<std::uint8_t>(isr & ~(1u << (value & 7)));
    ++eoi_count;
  } else if ((value & 0x18) == 0x08 && (value & 0x02)) {  // OCW3 with a register select
    read_isr = value & 0x01;
  }
}

// ---- keyboard, mouse, heap ---------------------------------------------------

bool Keyboard::push(std::uint16_t key_word) {
  if (queue_.size() >= kCapacity) return false;
  queue_.push_back(key_word);
  return true;
}

std::uint16_t Keyboard::pop() {
  if (queue_.empty()) return 0;
  const std::uint16_t k = queue_.front();
  queue_.pop_front();
  return k;
}

void MouseDriver::set(int new_x, int new_y, std::uint16_t new_buttons) {
  x = static_cast<std::int16_t>(std::clamp(new_x, 0, static_cast<int>(max_x)));
  y = static_cast<std::int16_t>(std::clamp(new_y, 0, static_cast<int>(max_y)));
  buttons = new_buttons;
}

void* FarHeap::allocate(unsigned long bytes) {
  if (bytes == 0 || bytes > budget || in_use > budget - bytes) return nullptr;
  void* block = std::malloc(bytes);
  if (!block) return nullptr;
  blocks[block] = bytes;
  in_use += bytes;
  return block;
}

void FarHeap::release(void* block) {
  auto it = blocks.find(block);
  if (it == blocks.end()) return;  // not ours (or nullptr): nothing to do
  in_use -= it->second;
  std::free(it->first);
  blocks.erase(it);
}

FarHeap::~FarHeap() {
  for (auto& [block, bytes] : blocks) std::free(block);
}

// ---- the machine -------------------------------------------------------------

Machine::Machine(MachineConfig cfg)
    : config(std::move(cfg)),
      clock(config.time),
      port_slot_(new std::uint8_t[65536]()),
      dos_(std::make_unique<Dos>()) {
  previous_ = g_current;
  g_current = this;

  clock.set_start(config.start);
  mouse.installed = config.mouse_installed;
  mouse.button_count = config.mouse_buttons;
  heap.budget = config.heap_bytes;
  cpu.vectors.fill(&default_interrupt_handler);
  last_pump_ = clock.host_now();

  map_port(0x20, [this] { return pic.read(0x20); }, [this](std::uint8_t v) { pic.write(0x20, v); });
  map_port(0x21, [this] { return pic.read(0x21); }, [this](std::uint8_t v) { pic.write(0x21, v); });
  map_port(0x80, [] { return std::uint8_t{0xFF}; }, [this](std::uint8_t) {
    ++port80_writes;
    if (!clock.is_virtual()) {  // a real dongle needs the real pause
      const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(1);
      while (std::chrono::steady_clock::now() < end) {
      }
    }
  });
  for (std::uint16_t port : {std::uint16_t{0x3C4}, std::uint16_t{0x3C5}, std::uint16_t{0x3CE}, std::uint16_t{0x3CF}}) {
    map_port(port, [this, port] { return vga.port_read(port); },
             [this, port](std::uint8_t v) { vga.port_write(port, v); });
  }

  const int present = std::clamp(config.serial_ports, 0, 4);
  for (int i = 0; i < 4; ++i) {
    const std::uint16_t base = i < present ? kComPorts[i].base : 0;
    bios_data[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(base & 0xFF);
    bios_data[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(base >> 8);
    if (i >= present) continue;
    uarts_[i] = std::make_unique<Uart>(*this, base, kComPorts[i].irq);
    Uart* u = uarts_[i].get();
    for (int offset = 0; offset < 8; ++offset) {
      map_port(static_cast<std::uint16_t>(base + offset), [u, offset] { return u->read(offset); },
               [u, offset](std::uint8_t v) { u->write(offset, v); });
    }
  }
}

Machine::~Machine() {
  uarts_ = {};  // before the rest of the machine they refer to
  if (g_current == this) g_current = previous_;
}

Machine& Machine::current() {
  if (!g_current) {
    std::fputs("pc: a PC service was called with no machine running\n", stderr);
    std::abort();
  }
  return *g_current;
}

bool Machine::exists() { return g_current != nullptr; }

Uart* Machine::uart(int com_index) {
  if (com_index < 0 || com_index >= 4) return nullptr;
  return uarts_[com_index].get();
}

void Machine::attach_serial(int com_index, SerialDevice* device) {
  Uart* u = uart(com_index);
  if (!u) return;
  u->attach(device);
}

// ---- ports -------------------------------------------------------------------

void Machine::map_port(std::uint16_t port, PortRead read, PortWrite write) {
  auto& entry = ports_[port];
  entry = {std::move(read), std::move(write)};
  if (port_slot_[port] == 0) {
    if (port_handlers_.size() >= 255) return;  // the map still serves it, slowly
    port_handlers_.push_back(&entry);
    port_slot_[port] = static_cast<std::uint8_t>(port_handlers_.size());
  }
}

std::uint8_t Machine::port_in(std::uint16_t port) {
  std::uint8_t v = 0xFF;  // nothing on the bus
  if (const std::uint8_t slot = port_slot_[port]) {
    auto& h = *port_handlers_[slot - 1u];
    if (h.first) v = h.first();
  } else if (auto it = ports_.find(port); it != ports_.end() && it->second.first) {
    v = it->second.first();
  }
  if (trace_ports) port_trace.push_back(PortAccess{clock.now(), port, v, false});
  return v;
}

void Machine::port_out(std::uint16_t port, std::uint8_t value) {
  if (trace_ports) port_trace.push_back(PortAccess{clock.now(), port, value, true});
  if (const std::uint8_t slot = port_slot_[port]) {
    auto& h = *port_handlers_[slot - 1u];
    if (h.second) h.second(value);
  } else if (auto it = ports_.find(port); it != ports_.end() && it->second.second) {
    it->second.second(value);
  }
}

// ---- the timeline ------------------------------------------------------------

void Machine::check_limit() {
  if (clock.is_virtual() && clock.now() > config.virtual_limit) {
    throw MachineHalt{"virtual time limit"};
  }
}

void Machine::spend(Nanos d) {
  clock.advance(d);
  check_limit();
}

void Machine::keep_up(Nanos allowed) {
  if (!clock.keeps_host_time()) return;
  clock.host_now();
  step_to_host(allowed);
}

// A step of machine time is time the host kept the program from running: a
// UART's character time-out does not count it, as the program had no chance
// to take its characters meanwhile.
void Machine::step_to_host(Nanos allowed) {
  const Nanos step = clock.keep_up(allowed);
  if (step <= 0) return;
  for (const auto& u : uarts_)
    if (u) u->clock_stepped(step);
}

void Machine::service() {
  if (clock.keeps_host_time()) step_to_host(kKeptLag);
  if (!running_events_) {
    if (!scheduler.empty() && *scheduler.next_time() <= clock.now()) {
      running_events_ = true;
      struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
      } reset{running_events_};
      if (scheduler.run_due(clock.now()) > 0) activity();
    }
  }
  for (const auto& u : uarts_) {
    if (u && u->device()) u->device()->poll();
  }
  if (!clock.is_virtual() && --pump_countdown_ <= 0) {
    // The front end is pumped by the host's clock: a machine that is behind
    // and catching up still shows its screen and takes input no more often
    // than one that is not.
    pump_countdown_ = kPumpCheckInterval;
    const Nanos host_time = clock.host_now();
    if (host_time - last_pump_ >= kMillisecond) {
      last_pump_ = host_time;
      if (host) host->pump();
    }
  }
  if (cpu.interrupt_flag && !cpu.in_interrupt && pic.pending() >= 0) deliver_interrupts();
}

void Machine::deliver_interrupts() {
  for (int n = 0; n < kMaxDeliveries; ++n) {
    if (!cpu.interrupt_flag || cpu.in_interrupt) return;
    const int irq = pic.pending();
    if (irq < 0) return;
    activity();
    pic.isr = static_cast<std::uint8_t>(pic.isr | 1u << irq);
    InterruptHandler handler = cpu.vectors[static_cast<std::size_t>(8 + irq)];
    struct Frame {
      Cpu& cpu;
      ~Frame() {
        cpu.in_interrupt = false;
        cpu.interrupt_flag = true;  // IRET restores the flags the interrupt found
      }
    } frame{cpu};
    cpu.in_interrupt = true;
    cpu.interrupt_flag = false;
    if (handler) handler();
  }
}

void Machine::sleep_until(Nanos until) {
  const Nanos now = clock.now();
  if (until <= now) return;
  if (host) {
    host->idle(until);
  } else {
    std::this_thread::sleep_for(std::chrono::nanoseconds(until - now));
  }
}

// One idle step toward `limit`: machine time jumps to the next thing that can
// change what the program sees (an event, the next BIOS tick, the limit).
// Real time jumps no further than the host clock; when the target lies
// beyond it, the machine sleeps (at most about a millisecond) and then moves
// as far as the host clock has come.
void Machine::idle_step(Nanos limit) {
  const Nanos now = clock.now();
  Nanos target = std::min(limit, Clock::tick_start(clock.ticks() + 1));
  const auto next_event = scheduler.next_time();
  if (next_event && *next_event > now && *next_event < target) target = *next_event;
  if (clock.is_virtual()) {
    if (target > config.virtual_limit) target = config.virtual_limit + 1;
    clock.advance_to(target);
    check_limit();
    return;
  }
  clock.advance_to(target);
  if (clock.now() < target) {
    sleep_until(std::min(target, clock.now() + kMillisecond));
    clock.advance_to(target);
  }
}

void Machine::idle_poll() {
  if (++idle_polls_ < kIdlePolls) return;
  idle_polls_ = 0;
  idle_step(std::numeric_limits<Nanos>::max());
  service();
}

void Machine::wait_until(Nanos t) {
  activity();
  service();
  while (clock.now() < t) {
    idle_step(t);
    service();
  }
}

void Machine::wait_for(const std::function<bool()>& done) {
  activity();
  service();
  while (!done()) {
    idle_step(std::numeric_limits<Nanos>::max());
    service();
  }
}

Machine::Dos& Machine::dos() { return *dos_; }

}  // namespace pc
