#pragma once
// A 16550A UART: the registers the program uses, DLAB and the divisor, the
// 16-byte receive and transmit FIFOs with overrun, real line status values,
// interrupt identification with its priorities, the character time-out, OUT2
// gating the IRQ line through the PIC, and transmission that takes 10 bit
// times per byte at the programmed speed (or as long as the device on the
// port says a byte holds the transmitter: SerialDevice::transmit_hold).
//
// Not modelled: loopback (MCR bit 4 is kept but changes nothing), sending a
// break (LCR bit 6), parity generation and checking, word lengths other than
// eight bits on the wire (a UART programmed for another format receives every
// character as a framing error; it still sends 10 bit times per byte).
#include <cstddef>
#include <cstdint>
#include <deque>

#include "pc/clock.h"
#include "pc/scheduler.h"
#include "pc/serial_device.h"

namespace pc {

class Machine;

namespace uart_reg {
// Offsets from the base address.
inline constexpr int kData = 0;        // RBR / THR; DLL with DLAB
inline constexpr int kIer = 1;         // IER; DLM with DLAB
inline constexpr int kIir = 2;         // IIR (read) / FCR (write)
inline constexpr int kLcr = 3;
inline constexpr int kMcr = 4;
inline constexpr int kLsr = 5;
inline constexpr int kMsr = 6;
inline constexpr int kScratch = 7;

// Line status bits.
inline constexpr std::uint8_t kDataReady = 0x01;
inline constexpr std::uint8_t kOverrun = 0x02;
inline constexpr std::uint8_t kParity = 0x04;
inline constexpr std::uint8_t kFraming = 0x08;
inline constexpr std::uint8_t kBreak = 0x10;
inline constexpr std::uint8_t kThrEmpty = 0x20;
inline constexpr std::uint8_t kTxEmpty = 0x40;
inline constexpr std::uint8_t kFifoError = 0x80;

// Interrupt identification values (bits 0..3; FIFO mode adds 0xC0).
inline constexpr std::uint8_t kIidModemStatus = 0x00;
inline constexpr std::uint8_t kIidNone = 0x01;
inline constexpr std::uint8_t kIidTxEmpty = 0x02;
inline constexpr std::uint8_t kIidRxData = 0x04;
inline constexpr std::uint8_t kIidLineStatus = 0x06;
inline constexpr std::uint8_t kIidTimeout = 0x0C;

// The value a garbled character is read as.
inline constexpr std::uint8_t kGarbageByte = 0x00;
}  // namespace uart_reg

class Uart : public SerialPortSide {
 public:
  static constexpr std::size_t kFifoSize = 16;

  Uart(Machine& machine, std::uint16_t base, int irq);
  ~Uart() override;
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  std::uint16_t base() const { return base_; }
  int irq() const { return irq_; }

  // Register access by offset 0..7 from the base address.
  std::uint8_t read(int offset);
  void write(int offset, std::uint8_t value);

  // Attaches `device` (or nothing) to the far side of the port; the device
  // learns the current modem lines and line format at once.
  void attach(SerialDevice* device);
  SerialDevice* device() const { return device_; }

  // SerialPortSide
  void deliver(std::uint8_t byte, std::uint32_t bits_per_second) override;
  std::uint32_t bits_per_second() const override;
  std::size_t receive_room() const override;
  void modem_status(bool cts, bool dsr, bool ri, bool dcd) override;

  // Introspection for tests and devices (no side effects).
  std::uint8_t modem_control() const { return mcr_; }
  std::uint8_t line_control() const { return lcr_; }
  std::uint8_t interrupt_enable() const { return ier_; }
  std::uint16_t divisor() const { return divisor_; }
  bool fifo_enabled() const { return fifo_enabled_; }
  std::size_t rx_fifo_size() const { return rx_fifo_.size(); }
  std::size_t tx_fifo_size() const { return tx_fifo_.size(); }
  bool transmitting() const { return shifting_; }
  // Interrupt identification as a read would give it, without its effect.
  std::uint8_t pending_interrupt() const;
  // This UART drives its IRQ line: an enabled interrupt is pending and OUT2
  // is on.
  bool irq_line() const;
  // Time one byte takes on the wire at the programmed speed (10 bits).
  Nanos byte_time() const;
  std::uint64_t overruns() const { return overruns_; }
  // Machine time stepped on by `step` (the host kept the program from
  // running): the character time-out counts from as much later.
  void clock_stepped(Nanos step);

 private:
  struct RxByte {
    std::uint8_t value;
    std::uint8_t errors;  // kParity | kFraming | kBreak
  };
  std::size_t rx_capacity() const { return fifo_enabled_ ? kFifoSize : 1; }
  std::size_t tx_capacity() const { return fifo_enabled_ ? kFifoSize : 1; }
  std::uint8_t read_data();
  std::uint8_t read_line_status();
  std::uint8_t read_interrupt_identification();
  std::uint8_t read_modem_status();
  void write_data(std::uint8_t value);
  void write_ier(std::uint8_t value);
  void write_fcr(std::uint8_t value);
  void write_lcr(std::uint8_t value);
  void write_mcr(std::uint8_t value);
  void set_divisor(std::uint16_t divisor);
  void clear_rx();
  void reveal_top_errors();
  bool any_error_in_fifo() const;
  void start_transmit();
  void transmit_done();
  void rearm_timeout();
  void timeout_expired();
  std::uint8_t line_status() const;
  void update_irq();

  Machine& machine_;
  std::uint16_t base_;
  int irq_;
  SerialDevice* device_ = nullptr;

  std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, msr_ = 0;
  std::uint16_t divisor_ = 12;
  bool fifo_enabled_ = false;
  std::size_t trigger_level_ = 1;

  // Receiver.
  std::deque<RxByte> rx_fifo_;
  std::uint8_t last_read_ = 0;      // what RBR gives when nothing is waiting
  std::uint8_t lsr_errors_ = 0;     // OE, PE, FE, BI latched until LSR is read
  bool timed_out_ = false;          // character time-out indication
  Nanos last_rx_activity_ = 0;      // last character in or CPU read
  Scheduler::EventId timeout_event_ = 0;
  std::uint64_t overruns_ = 0;

  // Transmitter.
  std::deque<std::uint8_t> tx_fifo_;
  bool shifting_ = false;
  std::uint8_t shift_byte_ = 0;
  std::uint32_t shift_speed_ = 0;
  Scheduler::EventId tx_event_ = 0;
  bool thre_pending_ = false;       // transmitter-empty interrupt condition

  bool driving_ = false;            // the level this UART last put on its IRQ line
};

}  // namespace pc
