// Placeholder until the UART model lands: keeps the registers, sends nothing.
#include "pc/uart.h"

#include "pc/machine.h"

namespace pc {

Uart::Uart(Machine& machine, std::uint16_t base, int irq) : machine_(machine), base_(base), irq_(irq) {}
Uart::~Uart() = default;
std::uint8_t Uart::read(int offset) {
  switch (offset) {
    case 2: return 0x01;
    case 3: return lcr_;
    case 4: return mcr_;
    case 5: return 0x60;
    default: return 0;
  }
}
void Uart::write(int offset, std::uint8_t value) {
  if (offset == 3) lcr_ = value;
  if (offset == 4) mcr_ = value;
  if (offset == 1 && !(lcr_ & 0x80)) ier_ = value;
}
void Uart::attach(SerialDevice* device) { device_ = device; }
void Uart::deliver(std::uint8_t, std::uint32_t) {}
std::uint32_t Uart::bits_per_second() const { return divisor_ ? 115200u / divisor_ : 0u; }
bool Uart::irq_line() const { return false; }
Nanos Uart::byte_time() const { return 10LL * kSecond / bits_per_second(); }

}  // namespace pc
