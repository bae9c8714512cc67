#pragma once
// The simulated phone in a process of its own, at the far end of a pseudo
// terminal or of a real serial port, with its IrLAP timers on the host's
// clock: the outside station the program meets on a real line.
//
// The station keeps a machine of its own for nothing but its clock and
// timeline (no program runs on it), paced to the host's monotonic clock: each
// step moves machine time to the host's, runs the phone's due timers, and
// carries bytes between the line and the phone's side of an IR medium, as a
// dongle passes light on. What the phone sends leaves the line at the times
// its transmitter gives each byte, so the program sees the phone's pace.
//
// The speed of the light: on a real serial port the station sets the port to
// the speed the phone's link runs at (9600 bit/s, then the negotiated speed
// while connected), and characters received with a framing error reach the
// phone as light at another speed. A pseudo terminal carries bytes at no
// speed, but the program's side of it keeps the speed the program set; the
// station reads that setting, so a byte the program wrote at another speed
// than the phone listens at is light the phone cannot read, and a byte the
// phone sends while the program's side is at another speed is lost as it
// would be in the air. Right after a change of the program's side the
// station cannot tell whether a byte it reads was written before or after
// it, so for a moment such bytes count as at the phone's own speed.
//
// Light is frames, from a BOF to the EOF. A dongle's control bytes, which the
// line carries as the program writes them (the Tekram's speed byte after a
// UA, a driven dongle's register writes), always come between frames, and
// none of them is a BOF: the station skips every byte between frames other
// than a BOF (and logs them), so they neither reach the phone as light nor
// make a strict phone take the medium for busy.
//
// On a pseudo terminal the station notes when the program opens and closes
// its side ("line opened", "line closed") and goes on between runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <poll.h>
#include <span>
#include <string>
#include <termios.h>

#include "line/ir_medium.h"
#include "line/phone/sim_phone.h"
#include "line/tty_input.h"
#include "pc/machine.h"

namespace line {

struct StationSettings {
  std::string model = "6110";
  std::string options;  // as in phone:MODEL,OPTIONS (phone_options.h)
  std::string tty;      // a serial port; empty: a new pseudo terminal
  // Every line of the phone's log and the station's own, as it is written.
  std::function<void(const std::string&)> log;
};

class PhoneStation final : public IrEndpoint {
 public:
  // Makes the pseudo terminal (raw, 9600 bit/s) or opens the serial port
  // (raw, 9600 bit/s 8N1, errors marked). nullptr with a message in `error`
  // for an unknown model or option, or a line that cannot be had.
  static std::unique_ptr<PhoneStation> open(const StationSettings& settings, std::string& error);
  ~PhoneStation() override;
  PhoneStation(const PhoneStation&) = delete;
  PhoneStation& operator=(const PhoneStation&) = delete;

  // The path the program opens: the pseudo terminal's other side, or the
  // serial port.
  const std::string& path() const { return path_; }
  SimPhone& phone() { return *phone_; }
  bool pseudo_terminal() const { return pty_; }

  // One step: waits until the phone's next timer, bytes on the line or one
  // of `watch` becoming readable (their revents are set), at most
  // `max_wait`; then moves the bytes and runs the timers that are due. False
  // once the serial port is gone.
  bool step(pc::Nanos max_wait, std::span<pollfd> watch = {});
  // Exchanges the phone has begun and finished.
  int exchanges_done() const;
  // Bytes of the phone's frames lost because the program's side of the
  // pseudo terminal was at another speed.
  std::uint64_t lost_to_speed() const { return lost_to_speed_; }
  // The host's time on the station's clock.
  pc::Nanos now() const { return machine_.clock.now(); }

  // The phone's light, out to the line.
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override;

 private:
  PhoneStation(int fd, bool pty, std::string path, const termios& original);
  void say(const std::string& text);
  void catch_up();
  void read_line();
  void to_phone(std::uint8_t byte, std::uint32_t bits_per_second);
  // The speed the program's side of a pseudo terminal is set to, and the
  // speed its bytes read now are taken to have come at.
  std::uint32_t program_speed();
  std::uint32_t input_speed();
  // A serial port follows the phone's speed.
  void follow_phone_speed();
  bool set_speed(std::uint32_t bits_per_second);
  void watch_hangup();

  pc::Machine machine_;
  IrMedium medium_;
  std::unique_ptr<SimPhone> phone_;
  std::function<void(const std::string&)> log_;
  int fd_;
  bool pty_;
  std::string path_;
  termios original_;
  bool gone_ = false;
  bool program_present_ = false;  // pseudo terminal: the program has its side open
  std::uint32_t port_speed_ = 9600;
  std::uint32_t seen_speed_ = 9600;  // pseudo terminal: the program's side's, as last seen
  pc::Nanos speed_seen_at_ = 0;
  ParmrkDecoder decoder_;
  std::uint64_t lost_to_speed_ = 0;
  bool losing_ = false;
  bool in_frame_ = false;  // the program's bytes: a frame has begun (its BOF came)
  Bytes skipped_;          // bytes between frames in the last read  // the phone's light is being lost to a speed mismatch  // phone bytes the program's side could not take
};

}  // namespace line
