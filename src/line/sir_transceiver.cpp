// The SIR transceiver: speed switching by DTR, RTS and a control byte, and
// the bridge between the UART's bytes and the IR medium.
#include "line/sir_transceiver.h"

#include <array>

namespace line {

namespace {

constexpr std::uint32_t kControlSpeed = 9600;  // the controller's own speed
constexpr std::uint8_t kPulseWidthBit = 0x10;
constexpr std::array<std::uint32_t, 5> kSpeedCodes{115200, 57600, 38400, 19200, 9600};

}  // namespace

std::uint32_t sir_control_speed(std::uint8_t control) {
  // Control byte 0x12 becomes code 2 and selects 38400. Other high bits are kept, so 0x22 lies
  // outside the table and gives 0.
  const std::uint8_t code = control & static_cast<std::uint8_t>(~kPulseWidthBit);
  return code < kSpeedCodes.size() ? kSpeedCodes[code] : 0;
}

std::uint8_t SirTransceiver::speeds() const {
  std::uint8_t bits = 0;
  for (const std::uint32_t s : kSpeedCodes) bits = static_cast<std::uint8_t>(bits | pc::speed_bit(s));
  return bits;
}

SirTransceiver::SirTransceiver(pc::Machine& machine, IrMedium& medium) : machine_(machine), medium_(medium) {
  medium_.join(this);
}

SirTransceiver::~SirTransceiver() { medium_.leave(this); }

// The byte is taken to end now, so it began one byte time ago, and that start must not lie before
// the last mode change. A speed of 0 is turned down before byte_time is asked.
bool SirTransceiver::whole_byte_in_mode(std::uint32_t bits_per_second) const {
  return bits_per_second > 0 && machine_.clock.now() - IrMedium::byte_time(bits_per_second) >= mode_since_;
}

void SirTransceiver::modem_control(bool dtr, bool rts) {
  const Mode next = dtr ? (rts ? Mode::Data : Mode::Control) : (rts ? Mode::Reset : Mode::Off);
  // Returning early keeps mode_since_, so a repeated call with the same lines does not make the
  // byte under way look cut.
  if (next == mode_) return;
  // Switching between control and data mode leaves speed_ alone, which is how a selected speed
  // survives into data mode.
  if (mode_ == Mode::Off || next == Mode::Reset) speed_ = kControlSpeed;  // power-up or reset
  mode_ = next;
  mode_since_ = machine_.clock.now();
}

void SirTransceiver::transmitted(std::uint8_t byte, std::uint32_t bits_per_second) {
  const bool whole = whole_byte_in_mode(bits_per_second);
  // A whole byte at another speed than 9600 counts as rejected; a cut one falls through and counts
  // as lost.
  if (mode_ == Mode::Control && whole) {
    const std::uint32_t selected = bits_per_second == kControlSpeed ? sir_control_speed(byte) : 0;
    if (selected) {
      speed_ = selected;
    } else {
      ++rejected_control_;
    }
    return;
  }
  if (mode_ == Mode::Data && whole && bits_per_second == speed_) {
    medium_.transmit(this, byte, speed_);
    return;
  }
  ++lost_outgoing_;
}

void SirTransceiver::ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (mode_ != Mode::Data || !uart_ || !whole_byte_in_mode(bits_per_second)) {
    ++lost_incoming_;
    return;
  }
  // Light at the wrong speed is passed on under kGarbledSpeed, so the UART sees a framing error
  // instead of silence.
  uart_->deliver(byte, bits_per_second == speed_ ? bits_per_second : pc::kGarbledSpeed);
}

}  // namespace line
