#pragma once
// The PC the program runs on. One Machine exists per run (or per test); its
// constructor makes it the current machine that pc/services.h works on.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/scheduler.h"
#include "pc/serial_device.h"
#include "pc/services.h"
#include "pc/vga.h"

namespace pc {

class Uart;

// What the machine asks of the front end that shows it to a person.
class HostHooks {
 public:
  virtual ~HostHooks() = default;
  virtual void bell() {}
  // Called often from inside the PC layer (about every millisecond of host
  // time in real mode); a window pumps its events and presents frames here.
  // However long it takes, the machine's devices wait for the program.
  virtual void pump() {}
  // The program has nothing to do until `until` (machine time, which is not
  // behind the host clock when this is called). Real time: sleep (pumping
  // events) at most until then. Virtual time: not called.
  virtual void idle(Nanos /*until*/) {}
};

// Thrown out of the PC layer when a run has to stop from outside the program:
// the host gives up on a program that will not end, or a virtual-time run
// passes its machine-time limit (a test waiting for input nobody sends).
struct MachineHalt {
  std::string reason;
};

struct MachineConfig {
  TimeMode time = TimeMode::Virtual;
  DateTime start{};                   // calendar time at power-on (virtual clock)
  bool mouse_installed = true;
  std::uint16_t mouse_buttons = 2;    // button count word reported by reset
  int serial_ports = 4;               // COM1..COMn present; the others' table entries are 0
  unsigned long heap_bytes = 400 * 1024;
  std::string printer = "printer.txt";  // a file name, or "|command"
  Nanos virtual_limit = 3600 * kSecond; // virtual time after which MachineHalt is thrown
  bool echo_text_mode = true;         // mode 0x03 output also to the host's stdout
  // The disk, for tests of writes that fail: how many bytes files may still
  // grow by (-1: as much as the host's disk takes), and a disk on which every
  // write fails.
  long long disk_free = -1;
  bool disk_faulty = false;
};

class Cpu {
 public:
  bool interrupt_flag = true;
  bool in_interrupt = false;
  std::array<InterruptHandler, 256> vectors{};
};

// The master 8259 at 0x20/0x21.
class Pic {
 public:
  std::uint8_t imr = 0xB8;  // IRQ 3, 4, 5 and 7 masked at power-on
  std::uint8_t irr = 0;     // request lines (level)
  std::uint8_t isr = 0;     // in service
  bool read_isr = false;    // OCW3: port 0x20 reads the ISR instead of the IRR
  void set_line(int irq, bool level);
  // The highest-priority request that is unmasked and not blocked by one in
  // service, or -1.
  int pending() const;
  std::uint8_t read(std::uint16_t port);
  void write(std::uint16_t port, std::uint8_t value);
  int eoi_count = 0;
};

// BIOS keyboard queue of 16-bit key words (scan code high, character low).
class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 16;
  bool push(std::uint16_t key_word);  // false when the buffer is full
  bool empty() const { return queue_.empty(); }
  std::uint16_t peek() const { return queue_.empty() ? 0 : queue_.front(); }
  std::uint16_t pop();
  void clear() { queue_.clear(); }
  std::size_t size() const { return queue_.size(); }

 private:
  std::deque<std::uint16_t> queue_;
};

// The mouse driver's state.
class MouseDriver {
 public:
  bool installed = true;
  std::uint16_t button_count = 2;
  int visibility = -1;  // visible only at 0; reset sets -1
  std::uint16_t buttons = 0;
  std::int16_t x = 0, y = 0;  // driver units
  bool visible() const { return visibility >= 0; }
  int show_calls = 0, hide_calls = 0;
  // Moves the pointer (driver units) and sets the buttons, clamped to the
  // current mode's range (x 0..639; y 0..199 in mode 0x13, 0..479 in 0x12).
  void set(int new_x, int new_y, std::uint16_t new_buttons);
  std::int16_t max_x = 639, max_y = 199;
};

// Far heap with a byte budget.
class FarHeap {
 public:
  unsigned long budget = 400 * 1024;
  unsigned long in_use = 0;
  std::map<void*, unsigned long> blocks;
  void* allocate(unsigned long bytes);
  void release(void* block);
  FarHeap() = default;
  FarHeap(const FarHeap&) = delete;
  FarHeap& operator=(const FarHeap&) = delete;
  ~FarHeap();
};

class Machine {
 public:
  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  static Machine& current();
  static bool exists();

  MachineConfig config;
  Clock clock;
  Scheduler scheduler;
  Cpu cpu;
  Pic pic;
  Vga vga;
  Keyboard keyboard;
  MouseDriver mouse;
  FarHeap heap;
  std::array<std::uint8_t, 256> bios_data{};  // segment 0x40
  HostHooks* host = nullptr;

  // ---- the serial ports ----
  // COM1..COM4 at 0x3F8/IRQ4, 0x2F8/IRQ3, 0x3E8/IRQ4, 0x2E8/IRQ3.
  Uart* uart(int com_index);  // nullptr when absent
  void attach_serial(int com_index, SerialDevice* device);

  // ---- counters and traces for tests ----
  std::uint64_t port80_writes = 0;
  int bell_count = 0;
  struct PortAccess {
    Nanos time;
    std::uint16_t port;
    std::uint8_t value;
    bool write;
  };
  bool trace_ports = false;
  std::vector<PortAccess> port_trace;
  // The latest kPrinterTail bytes sent to the printer stream.
  static constexpr std::size_t kPrinterTail = 64 * 1024;
  std::string printer_output;

  // ---- the timeline ----
  // Costs in machine time: each port access and each BIOS/DOS/mouse service
  // costs 1 us; display memory access costs nothing. Real time spends the
  // same costs but never runs ahead of the host clock (pc/clock.h); a write
  // to port 0x80 also takes about 1 us of host time (busy-waited), so a real
  // dongle gets its pulses and settling times even while the machine is
  // catching up.
  //
  // Runs due events, polls the serial devices, pumps the host (real time,
  // about every millisecond of host time) and delivers pending interrupts
  // (when enabled and not already inside a handler; at most 256 per call,
  // never nested). Every service calls it.
  void service();
  // The program spent `d` of machine time.
  void spend(Nanos d);
  // A call that found nothing to do (a key test without a key, a mouse read,
  // a port read, a tick or clock read). 64 of them in a row let machine time
  // jump to the earliest of the next event and the next tick boundary (so no
  // tick a time-out compares is skipped). In real time the jump stops at the
  // host clock; a machine that is not behind sleeps until the next event, at
  // most 1 ms (host->idle, or a plain sleep without a host).
  void idle_poll();
  // A machine that keeps the host's time (Clock::keep_host_time) and is
  // more than `allowed` behind the host's time as read this moment steps on
  // to it. A device calls it with no lag allowed before it hands the UART
  // what arrived, so whatever the program waits after it (its minimum
  // turnaround) counts from the host's present; a wait calls it with the
  // lag kept. Lags up to kKeptLag (a sleep that ended a little late) are
  // caught up as the program runs, so a wait made of many short ones does
  // not drift.
  static constexpr Nanos kKeptLag = kMillisecond;
  void keep_up(Nanos allowed = 0);
  // Something happened that is not a poll; resets the idle counter.
  void activity() { idle_polls_ = 0; }
  // Waits until machine time `t`, running events and interrupts on the way
  // (jumping from event to event and tick to tick; in real time sleeping
  // where machine time has reached the host clock).
  void wait_until(Nanos t);
  // Waits until `done()` holds, jumping from event to event and sleeping as
  // wait_until does. Throws MachineHalt past the virtual-time limit.
  void wait_for(const std::function<bool()>& done);

  // ---- ports ----
  using PortRead = std::function<std::uint8_t()>;
  using PortWrite = std::function<void(std::uint8_t)>;
  void map_port(std::uint16_t port, PortRead read, PortWrite write);
  std::uint8_t port_in(std::uint16_t port);
  void port_out(std::uint16_t port, std::uint8_t value);

  // ---- DOS ----
  struct Dos;
  Dos& dos();
  std::int64_t crt_seed = 1;

 private:
  void deliver_interrupts();
  void step_to_host(Nanos allowed);
  void check_limit();
  void idle_step(Nanos limit);
  void sleep_until(Nanos until);
  int idle_polls_ = 0;
  std::map<std::uint16_t, std::pair<PortRead, PortWrite>> ports_;
  // Fast dispatch: for each port, 0 (nothing there) or 1 + an index into
  // port_handlers_, which point into ports_.
  std::unique_ptr<std::uint8_t[]> port_slot_;
  std::vector<std::pair<PortRead, PortWrite>*> port_handlers_;
  std::array<std::unique_ptr<Uart>, 4> uarts_;
  std::unique_ptr<Dos> dos_;
  Nanos last_pump_ = 0;
  int pump_countdown_ = 0;
  bool running_events_ = false;
  Machine* previous_ = nullptr;
};

// Default interrupt handler that every vector points to at power-on: an IRET
// that counts how often it was reached, so tests can see chaining.
void default_interrupt_handler();
extern int default_interrupt_calls;

}  // namespace pc
