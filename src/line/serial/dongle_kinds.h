#pragma once
// The SIR dongle kinds the tty bridge can drive on a host serial port.
//
// The program always drives the Tekram-style transceiver on its UART (DTR,
// RTS and a control byte); the bridge reads from its model of that
// transceiver which speed the program asked for and drives the dongle on the
// host's port in that dongle's own way. A kind is a table entry: what the
// dongle can do and its power, reset and speed sequences, written as steps on
// a `DongleTty`. A speed change is always a reset to the dongle's known state
// followed by the steps from that state to the wanted speed, so nothing
// depends on what the dongle did before.
//
// Each kind lives in a file of its own (dongle_<kind>.cpp); docs/dongles.md
// says where each value and delay comes from.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/serial_device.h"

namespace line {

// What a dongle sequence may do on the host's port.
class DongleTty {
 public:
  virtual ~DongleTty() = default;
  // Sets DTR and RTS once everything written so far has left the wire.
  virtual void lines(bool dtr, bool rts) = 0;
  // Sets the port's speed (8 data bits, no parity, 1 stop bit) once everything
  // written so far has left the wire; what was received before is dropped.
  virtual void speed(std::uint32_t bits_per_second) = 0;
  // Writes control bytes to the dongle at the port's current speed.
  virtual void send(std::span<const std::uint8_t> bytes) = 0;
  // Waits `d` of host time.
  virtual void pause(pc::Nanos d) = 0;
  // Takes up to `size` bytes the dongle sent back (an echoed control byte);
  // returns how many there were. A character received with an error counts
  // as none and ends the taking.
  virtual std::size_t take_input(std::uint8_t* data, std::size_t size) = 0;
  // Drops what the dongle sent back so far.
  virtual void drop_input() = 0;
  // A message for the user (standard error and the line's notice).
  virtual void tell(const std::string& text) = 0;
};

struct DongleKind {
  enum class Control {
    PassThrough,  // the program's own DTR, RTS and control byte go to the port
    SpeedOnly,    // no modem-line calls: only the port's speed follows
    Driven,       // the kind's own sequences below
  };
  std::string_view name;   // as in --line tty:PATH,dongle=NAME
  std::string_view model;  // what it is, for the user
  Control control;
  std::span<const std::uint32_t> speeds;  // the speeds it can run at
  // Powers the dongle up and waits for its supply (Driven kinds; may be null).
  void (*power_on)(DongleTty&);
  // Brings it to its known state; returns the speed it then runs at.
  std::uint32_t (*reset)(DongleTty&);
  // From the state `reset` left it in to `wanted`; returns the speed reached
  // (the reset speed when `wanted` is beyond the dongle).
  std::uint32_t (*set_speed)(DongleTty&, std::uint32_t wanted);
  // Turns it off (may be null: both lines off).
  void (*power_off)(DongleTty&);

  bool supports(std::uint32_t bits_per_second) const {
    for (std::uint32_t s : speeds)
      if (s == bits_per_second) return true;
    return false;
  }
  bool uses_lines() const { return control != Control::SpeedOnly; }
  // The speeds as pc::speed_bit bits.
  std::uint8_t speed_bits() const {
    std::uint8_t bits = 0;
    for (std::uint32_t s : speeds) bits = static_cast<std::uint8_t>(bits | pc::speed_bit(s));
    return bits;
  }
};

// Every kind, the default (tekram) first.
std::span<const DongleKind* const> dongle_kinds();
// The kind called `name`, or nullptr.
const DongleKind* find_dongle(std::string_view name);
// "tekram, none, actisys, ..." for messages.
std::string dongle_names();

// The steps most kinds share.
inline constexpr pc::Nanos kDongleSupplySettle = 50 * pc::kMillisecond;
// Both lines on, then the wait for the supply capacitor to charge.
void dongle_power_lines_on(DongleTty& tty);

// The kinds (each defined in dongle_<kind>.cpp).
extern const DongleKind kDongleTekram;
extern const DongleKind kDongleNone;
extern const DongleKind kDongleActisys;
extern const DongleKind kDongleActisysPlus;
extern const DongleKind kDongleAct200l;
extern const DongleKind kDongleEsi;
extern const DongleKind kDongleGirbil;
extern const DongleKind kDongleLitelink;
extern const DongleKind kDongleMa600;
extern const DongleKind kDongleMcp2120;
extern const DongleKind kDongleToim3232;
extern const DongleKind kDongleOldBelkin;

}  // namespace line
