#pragma once
// A 16550A UART: the registers the program uses, DLAB and the divisor, the
// 16-byte receive FIFO with overrun, real line status values, interrupt
// identification with its priorities, OUT2 gating the IRQ line through the
// PIC, and transmission that takes 10 bit times per byte.
#include <cstdint>
#include <deque>

#include "pc/clock.h"
#include "pc/scheduler.h"
#include "pc/serial_device.h"

namespace pc {

class Machine;

class Uart : public SerialPortSide {
 public:
  Uart(Machine& machine, std::uint16_t base, int irq);
  ~Uart() override;

  std::uint16_t base() const { return base_; }
  int irq() const { return irq_; }

  // Register access by offset 0..7 from the base address.
  std::uint8_t read(int offset);
  void write(int offset, std::uint8_t value);

  void attach(SerialDevice* device);
  SerialDevice* device() const { return device_; }

  // SerialPortSide
  void deliver(std::uint8_t byte, std::uint32_t bits_per_second) override;
  std::uint32_t bits_per_second() const override;

  // Introspection for tests and devices.
  std::uint8_t modem_control() const { return mcr_; }
  std::uint8_t line_control() const { return lcr_; }
  std::uint8_t interrupt_enable() const { return ier_; }
  std::uint16_t divisor() const { return divisor_; }
  std::size_t rx_fifo_size() const { return rx_fifo_.size(); }
  bool irq_line() const;
  // Time one byte takes on the wire at the programmed speed (10 bits).
  Nanos byte_time() const;

 private:
  struct RxByte {
    std::uint8_t value;
    bool framing_error;
  };
  void update_irq();
  void start_transmit();
  void transmit_done();
  std::uint8_t line_status();
  std::uint8_t interrupt_identification();

  Machine& machine_;
  std::uint16_t base_;
  int irq_;
  SerialDevice* device_ = nullptr;

  std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, fcr_ = 0;
  std::uint16_t divisor_ = 12;
  bool fifo_enabled_ = false;
  std::deque<RxByte> rx_fifo_;
  std::uint8_t rbr_ = 0;          // last byte read / without FIFO, the holding register
  bool overrun_ = false;
  bool pending_line_status_ = false;
  std::uint8_t lsr_errors_ = 0;   // OE, PE, FE, BI latched until LSR is read
  std::deque<std::uint8_t> tx_fifo_;
  bool shifting_ = false;
  std::uint8_t shift_byte_ = 0;
  bool thre_interrupt_ = false;
  Scheduler::EventId tx_event_ = 0;
  Scheduler::EventId timeout_event_ = 0;
  bool char_timeout_ = false;
};

}  // namespace pc
