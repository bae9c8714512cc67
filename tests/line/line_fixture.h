#pragma once
// What the serial line tests share: a COM port driven through its I/O ports
// in the sequences and with the delays the program uses, and a receive
// interrupt handler that collects what arrives.
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/services.h"

namespace line_test {

inline void io_delay(int n) {
  for (int i = 0; i < n; ++i) pc::outportb(0x80, 0);
}

struct Received {
  std::uint8_t byte;
  std::uint8_t line_status;  // read just before the byte
};

class ComPort {
 public:
  explicit ComPort(std::uint16_t base) : base_(base) {}
  std::uint16_t base() const { return base_; }

  void mcr(std::uint8_t v) { pc::outportb(base_ + 4, v); }
  std::uint8_t lsr() { return pc::inportb(base_ + 5); }
  void set_divisor(std::uint8_t divisor) {
    pc::outportb(base_ + 3, 0x83);
    pc::outportb(base_, divisor);
    pc::outportb(base_ + 1, 0);
    pc::outportb(base_ + 3, 0x03);
  }

  // The transceiver switching sequences.
  void transceiver_9600() {
    mcr(0x03);
    io_delay(10000);
    mcr(0x02);
    io_delay(200);
    mcr(0x03);
    io_delay(20);
  }
  void transceiver_115200(std::uint8_t code = 0x00, int settle = 2000) {
    mcr(0x01);
    io_delay(10);
    pc::outportb(base_, code);
    io_delay(settle);
    mcr(0x03);
  }
  // Control mode without the control byte.
  void transceiver_skipped_byte() {
    mcr(0x01);
    io_delay(10);
    io_delay(2000);
    mcr(0x03);
  }

  // Opening and closing as the program does, the transceiver switched by
  // `switch_transceiver` (nothing when null).
  template <class Switch>
  void open(std::uint8_t divisor, Switch switch_transceiver) {
    switch_transceiver();
    set_divisor(divisor);
    pc::outportb(base_ + 2, 0x07);
    mcr(0x0B);
    pc::outportb(base_ + 1, 0x05);
    pc::inportb(base_ + 5);
    pc::inportb(base_);
  }
  void open(std::uint8_t divisor) {
    open(divisor, [&] {
      if (divisor == 12) transceiver_9600();
      if (divisor == 1) transceiver_115200();
    });
  }
  void close() {
    pc::outportb(base_ + 1, 0x00);
    mcr(0x00);
    pc::outportb(base_ + 2, 0x07);
  }

  // Sends as the program does: each byte has left before the next is written.
  void send(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) {
      pc::outportb(base_, b);
      while ((lsr() & 0x40) == 0) {
      }
    }
  }

 private:
  std::uint16_t base_;
};

// A receive handler on COM2 (IRQ 3, vector 0x0B) that keeps every byte with
// the line status it came with.
inline std::vector<Received>& com2_received() {
  static std::vector<Received> received;
  return received;
}

inline void com2_isr() {
  constexpr std::uint16_t base = 0x2F8;
  for (;;) {
    const std::uint8_t iir = pc::inportb(base + 2) & 0x0F;
    if (iir & 0x01) break;
    const std::uint8_t lsr = pc::inportb(base + 5);
    if (lsr & 0x01) com2_received().push_back({pc::inportb(base), lsr});
  }
  pc::outportb(0x20, 0x20);
}

inline void hook_com2() {
  com2_received().clear();
  pc::setvect(0x0B, com2_isr);
  pc::outportb(0x21, static_cast<std::uint8_t>(pc::inportb(0x21) & ~0x08));
}

}  // namespace line_test
