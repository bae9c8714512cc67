// The 16550A UART model.
//
// Receiver: a 16-byte FIFO (one holding register with the FIFOs off). A
// character that arrives while it is full is lost and sets OE at once. A
// character sent at another speed than the UART's, or with the UART set to
// another format than 8 data bits without parity, is read as a garbage byte
// with FE. PE/FE/BI of a character show in the line status when that
// character reaches the top of the FIFO; OE, PE, FE and BI stay latched until
// the line status is read. LSR bit 7 is set while a character with an error is
// in the FIFO.
//
// Interrupts, highest priority first: line status (0x06), received data
// (0x04, at the trigger level) or character time-out (0x0C, data waiting with
// nothing received or read for four character times), transmitter empty
// (0x02, cleared by an identification read that reports it or by writing
// THR), modem status (0x00, cleared by reading MSR). With the FIFOs on, the
// identification also carries 0xC0. The IRQ line is the pending condition
// gated by OUT2; UARTs that share an IRQ drive it together.
//
// Transmitter: writing THR moves the byte into the shift register at once
// when it is idle; each byte takes 10 bit times, and at the end of its stop
// bit the device hears it with the speed it was sent at.
#include "pc/uart.h"

#include <algorithm>
#include <array>

#include "pc/machine.h"

namespace pc {

using namespace uart_reg;

namespace {

constexpr std::uint32_t kClock = 115200;  // 1.8432 MHz / 16
constexpr std::array<std::size_t, 4> kTriggerLevels{1, 4, 8, 14};

std::uint32_t effective_divisor(std::uint16_t divisor) {
  return divisor == 0 ? 65536u : divisor;  // a divisor of 0 counts as 65536
}

}  // namespace

Uart::Uart(Machine& machine, std::uint16_t base, int irq) : machine_(machine), base_(base), irq_(irq) {}

Uart::~Uart() {
  if (tx_event_) machine_.scheduler.cancel(tx_event_);
  if (timeout_event_) machine_.scheduler.cancel(timeout_event_);
}

// ---- speed ---------------------------------------------------------------------

std::uint32_t Uart::bits_per_second() const {
  return std::max<std::uint32_t>(1, kClock / effective_divisor(divisor_));
}

Nanos Uart::byte_time() const {
  return 10LL * kSecond * static_cast<Nanos>(effective_divisor(divisor_)) / kClock;
}

std::size_t Uart::receive_room() const {
  return rx_fifo_.size() >= rx_capacity() ? 0 : rx_capacity() - rx_fifo_.size();
}

// ---- register access -----------------------------------------------------------

std::uint8_t Uart::read(int offset) {
  const bool dlab = lcr_ & 0x80;
  switch (offset & 7) {
    case kData: return dlab ? static_cast<std::uint8_t>(divisor_ & 0xFF) : read_data();
    case kIer: return dlab ? static_cast<std::uint8_t>(divisor_ >> 8) : ier_;
    case kIir: return read_interrupt_identification();
    case kLcr: return lcr_;
    case kMcr: return mcr_;
    case kLsr: return read_line_status();
    case kMsr: return read_modem_status();
    default: return scr_;
  }
}

void Uart::write(int offset, std::uint8_t value) {
  const bool dlab = lcr_ & 0x80;
  switch (offset & 7) {
    case kData:
      if (dlab) {
        set_divisor(static_cast<std::uint16_t>((divisor_ & 0xFF00) | value));
      } else {
        write_data(value);
      }
      break;
    case kIer:
      if (dlab) {
        set_divisor(static_cast<std::uint16_t>((divisor_ & 0x00FF) | value << 8));
      } else {
        write_ier(value);
      }
      break;
    case kIir: write_fcr(value); break;
    case kLcr: write_lcr(value); break;
    case kMcr: write_mcr(value); break;
    case kScratch: scr_ = value; break;
    default: break;  // LSR and MSR writes are for factory testing only
  }
}

// ---- receiver ------------------------------------------------------------------

void Uart::deliver(std::uint8_t byte, std::uint32_t bits_per_second) {
  const bool readable = bits_per_second == this->bits_per_second() && (lcr_ & 0x0B) == 0x03;
  const RxByte received = readable ? RxByte{byte, 0} : RxByte{kGarbageByte, kFraming};
  last_rx_activity_ = machine_.clock.now();
  if (rx_fifo_.size() >= rx_capacity()) {
    ++overruns_;
    lsr_errors_ |= kOverrun;
    if (!fifo_enabled_) {  // the holding register is overwritten
      rx_fifo_.back() = received;
      reveal_top_errors();
    }
  } else {
    rx_fifo_.push_back(received);
    if (rx_fifo_.size() == 1) reveal_top_errors();
  }
  rearm_timeout();
  update_irq();
}

std::uint8_t Uart::read_data() {
  if (rx_fifo_.empty()) return last_read_;
  last_read_ = rx_fifo_.front().value;
  rx_fifo_.pop_front();
  timed_out_ = false;
  last_rx_activity_ = machine_.clock.now();
  if (!rx_fifo_.empty()) reveal_top_errors();
  rearm_timeout();
  update_irq();
  return last_read_;
}

void Uart::reveal_top_errors() {
  if (!rx_fifo_.empty()) lsr_errors_ |= rx_fifo_.front().errors;
}

bool Uart::any_error_in_fifo() const {
  return std::any_of(rx_fifo_.begin(), rx_fifo_.end(), [](const RxByte& b) { return b.errors != 0; });
}

void Uart::clear_rx() {
  rx_fifo_.clear();
  timed_out_ = false;
  rearm_timeout();
}

void Uart::rearm_timeout() {
  if (timeout_event_) {
    machine_.scheduler.cancel(timeout_event_);
    timeout_event_ = 0;
  }
  if (!fifo_enabled_ || rx_fifo_.empty() || timed_out_) return;
  timeout_event_ = machine_.scheduler.at(last_rx_activity_ + 4 * byte_time(), [this] { timeout_expired(); });
}

void Uart::clock_stepped(Nanos step) {
  last_rx_activity_ += step;
  if (timeout_event_) rearm_timeout();
}

void Uart::timeout_expired() {
  timeout_event_ = 0;
  if (!fifo_enabled_ || rx_fifo_.empty()) return;
  timed_out_ = true;
  update_irq();
}

// ---- status and identification ---------------------------------------------------

std::uint8_t Uart::line_status() const {
  std::uint8_t v = lsr_errors_;
  if (!rx_fifo_.empty()) v |= kDataReady;
  if (tx_fifo_.empty()) {
    v |= kThrEmpty;
    if (!shifting_) v |= kTxEmpty;
  }
  if (fifo_enabled_ && any_error_in_fifo()) v |= kFifoError;
  return v;
}

std::uint8_t Uart::read_line_status() {
  const std::uint8_t v = line_status();
  lsr_errors_ = 0;
  update_irq();
  return v;
}

std::uint8_t Uart::pending_interrupt() const {
  std::uint8_t id = kIidNone;
  const std::size_t level = fifo_enabled_ ? trigger_level_ : 1;
  if ((ier_ & 0x04) && (lsr_errors_ & (kOverrun | kParity | kFraming | kBreak))) {
    id = kIidLineStatus;
  } else if ((ier_ & 0x01) && timed_out_) {
    id = kIidTimeout;
  } else if ((ier_ & 0x01) && rx_fifo_.size() >= level) {
    id = kIidRxData;
  } else if ((ier_ & 0x02) && thre_pending_) {
    id = kIidTxEmpty;
  } else if ((ier_ & 0x08) && (msr_ & 0x0F)) {
    id = kIidModemStatus;
  }
  return static_cast<std::uint8_t>(fifo_enabled_ ? id | 0xC0 : id);
}

std::uint8_t Uart::read_interrupt_identification() {
  const std::uint8_t v = pending_interrupt();
  if ((v & 0x0F) == kIidTxEmpty) {
    thre_pending_ = false;
    update_irq();
  }
  return v;
}

std::uint8_t Uart::read_modem_status() {
  const std::uint8_t v = msr_;
  msr_ &= 0xF0;
  update_irq();
  return v;
}

void Uart::modem_status(bool cts, bool dsr, bool ri, bool dcd) {
  const auto lines = static_cast<std::uint8_t>((cts ? 0x10 : 0) | (dsr ? 0x20 : 0) | (ri ? 0x40 : 0) |
                                               (dcd ? 0x80 : 0));
  const std::uint8_t changed = static_cast<std::uint8_t>((msr_ ^ lines) & 0xF0);
  std::uint8_t deltas = msr_ & 0x0F;
  if (changed & 0x10) deltas |= 0x01;
  if (changed & 0x20) deltas |= 0x02;
  if ((changed & 0x40) && !ri) deltas |= 0x04;  // trailing edge of RI
  if (changed & 0x80) deltas |= 0x08;
  msr_ = static_cast<std::uint8_t>(lines | deltas);
  update_irq();
}

bool Uart::irq_line() const { return (mcr_ & 0x08) && !(pending_interrupt() & 0x01); }

void Uart::update_irq() {
  const bool line = irq_line();
  if (line == driving_) return;
  driving_ = line;
  bool level = false;
  for (int i = 0; i < 4; ++i) {
    const Uart* u = machine_.uart(i);
    if (u && u->irq() == irq_ && u->driving_) level = true;
  }
  machine_.pic.set_line(irq_, level);
}

// ---- control registers -----------------------------------------------------------

void Uart::write_ier(std::uint8_t value) {
  const std::uint8_t old = ier_;
  ier_ = value & 0x0F;
  // Enabling the transmitter interrupt with the holding register empty
  // raises it at once.
  if (!(old & 0x02) && (ier_ & 0x02) && tx_fifo_.empty()) thre_pending_ = true;
  update_irq();
}

void Uart::write_fcr(std::uint8_t value) {
  const bool enable = value & 0x01;
  if (enable != fifo_enabled_) {  // switching the FIFOs on or off empties them
    fifo_enabled_ = enable;
    clear_rx();
    if (!tx_fifo_.empty()) thre_pending_ = true;
    tx_fifo_.clear();
  }
  if (enable) {  // the other bits only count with bit 0 set
    if (value & 0x02) clear_rx();
    if (value & 0x04) {
      if (!tx_fifo_.empty()) thre_pending_ = true;
      tx_fifo_.clear();
    }
    trigger_level_ = kTriggerLevels[value >> 6];
  }
  update_irq();
}

void Uart::write_lcr(std::uint8_t value) {
  const std::uint8_t old = lcr_;
  lcr_ = value;
  // The format is settled when the divisor latch closes.
  if (device_ && !(value & 0x80) && (old & 0x80 || old != value)) {
    device_->line_format(bits_per_second(), lcr_);
  }
}

void Uart::set_divisor(std::uint16_t divisor) { divisor_ = divisor; }

void Uart::write_mcr(std::uint8_t value) {
  const std::uint8_t old = mcr_;
  mcr_ = value & 0x1F;
  if (device_ && ((old ^ mcr_) & 0x03)) device_->modem_control(mcr_ & 0x01, mcr_ & 0x02);
  update_irq();
}

// ---- transmitter -----------------------------------------------------------------

void Uart::write_data(std::uint8_t value) {
  thre_pending_ = false;
  if (tx_fifo_.size() < tx_capacity()) {
    tx_fifo_.push_back(value);
  } else if (!fifo_enabled_) {
    tx_fifo_.back() = value;  // the holding register is overwritten
  }  // a full transmit FIFO drops the byte
  if (!shifting_) start_transmit();
  update_irq();
}

void Uart::start_transmit() {
  shift_byte_ = tx_fifo_.front();
  tx_fifo_.pop_front();
  shifting_ = true;
  shift_speed_ = bits_per_second();
  if (tx_fifo_.empty()) thre_pending_ = true;
  const Nanos hold = device_ ? device_->transmit_hold(shift_byte_, shift_speed_) : 0;
  tx_event_ = machine_.scheduler.at(machine_.clock.now() + (hold > 0 ? hold : byte_time()), [this] { transmit_done(); });
}

void Uart::transmit_done() {
  tx_event_ = 0;
  shifting_ = false;
  const std::uint8_t byte = shift_byte_;
  const std::uint32_t speed = shift_speed_;
  if (!tx_fifo_.empty()) start_transmit();
  update_irq();
  if (device_) device_->transmitted(byte, speed);
}

// ---- the far side ----------------------------------------------------------------

void Uart::attach(SerialDevice* device) {
  device_ = device;
  if (!device_) return;
  device_->attach(*this);
  device_->line_format(bits_per_second(), lcr_);
  if (mcr_ & 0x03) device_->modem_control(mcr_ & 0x01, mcr_ & 0x02);
}

}  // namespace pc
