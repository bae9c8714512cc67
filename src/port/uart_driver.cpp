// The UART of the COM port in use: speed, interrupt hook, receive queue,
// synchronous transmission, and the IR transceiver's speed switching.
#include "port/uart_driver.h"

#include <cstdio>
#include <cstring>

#include "base/app_state.h"
#include "base/constants.h"
#include "base/status.h"
#include "pc/services.h"

namespace {

// Register offsets from the UART's base address.
constexpr std::uint16_t REG_DATA = 0;  // receive / transmit holding; divisor low with DLAB
constexpr std::uint16_t REG_IER = 1;   // interrupt enable; divisor high with DLAB
constexpr std::uint16_t REG_IIR = 2;   // interrupt identification (read) / FIFO control (write)
constexpr std::uint16_t REG_LCR = 3;
constexpr std::uint16_t REG_MCR = 4;
constexpr std::uint16_t REG_LSR = 5;
constexpr std::uint16_t REG_MSR = 6;

constexpr std::uint16_t PIC_COMMAND = 0x20;
constexpr std::uint16_t PIC_MASK = 0x21;
constexpr std::uint8_t PIC_EOI = 0x20;
constexpr std::uint16_t DELAY_PORT = 0x80;

constexpr std::uint8_t MCR_DTR_RTS = 0x03;
constexpr std::uint8_t MCR_RTS = 0x02;
constexpr std::uint8_t MCR_DTR = 0x01;
constexpr std::uint8_t MCR_OPEN = 0x0B;  // DTR, RTS, OUT2
constexpr std::uint8_t LCR_DLAB_8N1 = 0x83;
constexpr std::uint8_t LCR_8N1 = 0x03;
constexpr std::uint8_t IER_RX_AND_LINE = 0x05;
constexpr std::uint8_t FCR_CLEAR = 0x07;  // FIFOs on and emptied, receive trigger 1 byte
constexpr std::uint8_t BIOS_9600_8N1 = 0xE3;
// The transceiver's control byte for each speed above 9600 bit/s, by divisor.
struct SpeedCode {
  std::uint8_t divisor, code;
};
constexpr SpeedCode TRANSCEIVER_CODES[] = {
    {DIVISOR_115200, 0x00}, {DIVISOR_57600, 0x01}, {DIVISOR_38400, 0x02}, {DIVISOR_19200, 0x03}};

constexpr std::uint8_t IIR_RX_DATA = 0x04;
constexpr std::uint8_t IIR_LINE_STATUS = 0x06;
constexpr std::uint8_t IIR_CHAR_TIMEOUT = 0x0C;

constexpr std::int16_t RX_QUEUE_LIMIT = RX_QUEUE_SIZE - 1;  // 255 bytes are held at most

void out(std::uint16_t offset, std::uint8_t value) {
  pc::outportb(static_cast<std::uint16_t>(app.port_base + offset), value);
}

std::uint8_t in(std::uint16_t base, std::uint16_t offset) {
  return pc::inportb(static_cast<std::uint16_t>(base + offset));
}

void report_missing_port() {
  char text[64];
  std::snprintf(text, sizeof text, " COM%u is not fitted, no infrared link",
                static_cast<unsigned>(app.com_index + 1));
  // Pad or cut to the 38 cells of the status line.
  const std::size_t len = std::strlen(text);
  if (len < 38) std::memset(text + len, ' ', 38 - len);
  text[38] = '\0';
  status_text(1, 24, text);
}

// Waits until the line status reads exactly idle (transmitter empty, nothing
// received, no error). False when `start` lies more than the send time-out
// in the past.
bool wait_line_idle(std::uint16_t base, std::int32_t start) {
  while (in(base, REG_LSR) != LSR_IDLE) {
    if (pc::bios_ticks() - start > SEND_START_TIMEOUT_TICKS) return false;
  }
  return true;
}

// Line control 8N1 with the divisor latch open for `divisor`, then closed.
void set_divisor(std::uint8_t divisor) {
  out(REG_LCR, LCR_DLAB_8N1);
  out(REG_DATA, divisor);
  out(REG_IER, 0);
  out(REG_LCR, LCR_8N1);
}

}  // namespace

void io_delay(int n) {
  for (int i = 0; i < n; ++i) pc::outportb(DELAY_PORT, 0);
}

void transceiver_9600() {
  out(REG_MCR, MCR_DTR_RTS);
  io_delay(10000);
  out(REG_MCR, MCR_RTS);  // DTR low with RTS high: reset to 9600 bit/s
  io_delay(200);
  out(REG_MCR, MCR_DTR_RTS);
  io_delay(20);
}

void transceiver_115200(std::uint8_t code) {
  out(REG_MCR, MCR_DTR);  // control mode
  io_delay(10);
  out(REG_DATA, code);    // goes out at the port's current speed
  io_delay(2000);         // long enough for the byte to leave at 9600 bit/s
  out(REG_MCR, MCR_DTR_RTS);
}

void bios_port_init() { pc::bios_serial_init(BIOS_9600_8N1, app.com_index); }

std::uint16_t bios_port_address() {
  if (app.com_index >= SERIAL_VECTORS.size()) return 0;
  const auto segment = static_cast<std::uint16_t>(app.bios_port_table >> 16);
  const auto offset = static_cast<std::uint16_t>(app.bios_port_table & 0xFFFF);
  return pc::peek(segment, static_cast<std::uint16_t>(offset + 2 * app.com_index));
}

int uart_open(std::uint8_t divisor) {
  const std::uint16_t base = bios_port_address();
  if (base == 0) {
    report_missing_port();
    return 0;
  }
  // The transceiver is switched through this port's modem control lines, so
  // the address is known before the switching sequences run.
  app.port_base = base;
  if (divisor == DIVISOR_9600) transceiver_9600();
  for (const SpeedCode& s : TRANSCEIVER_CODES) {
    if (s.divisor != divisor) continue;
    // The transceiver takes its control byte at 9600 bit/s only: a port
    // left at another speed goes back there first.
    if (app.port_divisor != 0 && app.port_divisor != DIVISOR_9600) set_divisor(DIVISOR_9600);
    transceiver_115200(s.code);
  }
  app.rx_count = 0;
  bios_port_init();
  app.port_base = bios_port_address();

  set_divisor(divisor);
  app.port_divisor = divisor;

  pc::disable();
  const int vector = SERIAL_VECTORS[app.com_index];
  const pc::InterruptHandler previous = pc::getvect(vector);
  // Opening an open port must not make the handler chain to itself.
  if (previous != serial_isr) app.saved_serial_vector = previous;
  pc::setvect(vector, serial_isr);

  const std::uint8_t bit = PIC_MASK_BITS[app.com_index];
  pc::outportb(PIC_MASK, static_cast<std::uint8_t>(pc::inportb(PIC_MASK) & ~bit));
  pc::outportb(PIC_COMMAND, PIC_EOI);

  out(REG_MCR, MCR_OPEN);
  out(REG_IER, IER_RX_AND_LINE);
  in(app.port_base, REG_LSR);
  in(app.port_base, REG_DATA);
  pc::enable();

  uart_clear(app.port_base);
  return 0;
}

void uart_close() {
  const std::uint16_t base = bios_port_address();
  if (base == 0) return;
  app.port_base = base;

  pc::disable();
  out(REG_IER, 0);
  out(REG_MCR, 0);
  const std::uint8_t bit = PIC_MASK_BITS[app.com_index];
  pc::outportb(PIC_MASK, static_cast<std::uint8_t>(pc::inportb(PIC_MASK) | bit));
  if (app.saved_serial_vector != nullptr) {
    pc::setvect(SERIAL_VECTORS[app.com_index], app.saved_serial_vector);
  }
  pc::enable();

  uart_clear(bios_port_address());
}

void uart_clear(std::uint16_t base) {
  if (base == 0) return;
  pc::outportb(static_cast<std::uint16_t>(base + REG_IIR), FCR_CLEAR);
  in(base, REG_LSR);
  in(base, REG_DATA);
  in(base, REG_IIR);
  in(base, REG_MSR);
}

void serial_isr() {
  const std::uint16_t base = bios_port_address();
  app.port_base = base;
  bool chain = base == 0;
  if (base != 0) {
    const std::uint8_t id = in(base, REG_IIR) & 0x0E;
    pc::disable();
    switch (id) {
      case IIR_RX_DATA: {
        // One byte per interrupt. With the queue full the byte goes to the
        // last place, uncounted, and is lost.
        std::int16_t count = app.rx_count;
        if (count < 0) count = 0;
        if (count > RX_QUEUE_LIMIT) count = RX_QUEUE_LIMIT;
        app.rx_queue[static_cast<std::size_t>(count)] = in(base, REG_DATA);
        if (count < RX_QUEUE_LIMIT) ++count;
        app.rx_count = count;
        break;
      }
      case IIR_LINE_STATUS:
        in(base, REG_LSR);
        break;
      case IIR_CHAR_TIMEOUT:
        out(REG_IIR, FCR_CLEAR);
        in(base, REG_DATA);
        break;
      default:
        chain = true;
        break;
    }
  }
  pc::outportb(PIC_COMMAND, PIC_EOI);
  if (chain && app.saved_serial_vector != nullptr && app.saved_serial_vector != serial_isr) {
    pc::call_interrupt_handler(app.saved_serial_vector);
  }
  pc::enable();
}

std::uint8_t rx_pop() {
  const std::uint8_t b = app.rx_queue[0];
  pc::disable();
  const std::int16_t count = app.rx_count;
  if (count > 0) {
    std::memmove(app.rx_queue.data(), app.rx_queue.data() + 1, static_cast<std::size_t>(count - 1));
    app.rx_count = static_cast<std::int16_t>(count - 1);
  }
  pc::enable();
  return b;
}

int uart_send(const std::uint8_t* data, std::uint16_t count) {
  const std::int32_t start = pc::bios_ticks();
  const std::uint16_t base = bios_port_address();
  if (base == 0) return -1;
  app.port_base = base;
  if (!wait_line_idle(base, start)) return -1;
  for (std::uint16_t i = 0; i < count; ++i) {
    pc::outportb(base, data[i]);
    if (!wait_line_idle(base, pc::bios_ticks())) return -1;
  }
  return 0;
}
