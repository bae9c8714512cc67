#pragma once
// Models of the SIR dongles the tty bridge drives, written from what their
// documentation says the hardware does (docs/dongles.md), not from the
// bridge's sequences: each model takes modem-line changes and bytes with
// their times, knows when it passes light and at which speed, and notes a
// fault for every documented rule a sequence breaks (a pulse too short, a
// byte cut by a change of mode, a step before the supply settled).
//
// `ModelTty` puts a model behind the bridge's tty calls: bytes the bridge
// writes take their character time on a virtual wire and reach the model when
// they have fully arrived; light from the IR medium comes back as the tty
// would hand it on (errors marked with PARMRK). Time is the machine's: the
// bridge's waits spend machine time.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "line/ir_medium.h"
#include "line/serial/tty_bridge.h"
#include "pc/machine.h"

namespace dongle_test {

constexpr pc::Nanos us = pc::kMicrosecond;
constexpr pc::Nanos ms = pc::kMillisecond;
// The supply of line-powered dongles: a capacitor that needs 50 ms.
constexpr pc::Nanos kSupply = 50 * ms;

class DongleModel {
 public:
  virtual ~DongleModel() = default;
  // DTR or RTS changed at `t`.
  void lines(pc::Nanos t, bool dtr, bool rts) {
    const bool was_dtr = dtr_, was_rts = rts_;
    const pc::Nanos held = t - since_;
    // The supply capacitor carries the dongle through an off shorter than
    // 1 ms; after a longer one (or at first) it starts afresh and needs
    // `kSupply` to settle.
    repowered_ = false;
    if (!dtr && !rts) {
      off_at_ = t;
    } else if (!was_dtr && !was_rts && (powered_at_ < 0 || t - off_at_ >= 1 * ms)) {
      powered_at_ = t;
      repowered_ = true;
    }
    dtr_ = dtr;
    rts_ = rts;
    since_ = t;
    changed(t, was_dtr, was_rts, held);
  }
  // A byte that arrived outside data mode, on the wire from `start` to `end`.
  virtual void command_byte(pc::Nanos /*start*/, pc::Nanos /*end*/, std::uint8_t /*byte*/, std::uint32_t /*bits*/) {}
  // The speed it passes light at, at `t`; 0 when it passes none.
  virtual std::uint32_t data_speed(pc::Nanos t) const = 0;
  // Whether the model expects modem-line calls at all.
  virtual bool uses_lines() const { return true; }

  std::vector<std::string> faults;
  std::vector<std::uint8_t> echo;  // bytes it sends back to the host

 protected:
  virtual void changed(pc::Nanos t, bool was_dtr, bool was_rts, pc::Nanos held) = 0;
  void fault(const std::string& what) { faults.push_back(what); }
  bool settled(pc::Nanos t) const { return !off() && powered_at_ >= 0 && t - powered_at_ >= kSupply; }
  // A byte lies wholly in the present state of the lines.
  bool whole_in_state(pc::Nanos start) const { return start >= since_; }

  bool dtr_ = false, rts_ = false;
  pc::Nanos since_ = 0;  // when the lines took their present state
  bool off() const { return !dtr_ && !rts_; }
  pc::Nanos powered_at_ = -1;
  pc::Nanos off_at_ = -1;
  bool repowered_ = false;  // this change brought the supply up afresh
};

// Tekram IR-210B: DTR low with RTS high resets to 9600 bit/s; DTR high with RTS
// low takes one control byte at 9600 bit/s after at least 7 us; both high is
// data mode, the new speed in effect 50 us after it returns.
class TekramModel : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override {
    if (!dtr_ || !rts_ || speed_ == 0) return 0;
    return t - since_ >= 50 * us || !pending_ ? speed_ : 0;
  }
  void command_byte(pc::Nanos start, pc::Nanos end, std::uint8_t byte, std::uint32_t bits) override {
    if (!(dtr_ && !rts_)) return;
    if (!whole_in_state(start) || start - since_ < 7 * us) return fault("control byte too early in control mode");
    if (bits != 9600) return fault("control byte not at 9600 bit/s");
    static constexpr std::array<std::uint32_t, 5> kCodes = {115200, 57600, 38400, 19200, 9600};
    const std::uint8_t code = byte & 0x0F;
    if (code >= kCodes.size()) return fault("unknown control byte");
    speed_ = kCodes[code];
    pending_ = true;
    (void)end;
  }

 protected:
  void changed(pc::Nanos, bool, bool, pc::Nanos) override {
    if (off()) {
      speed_ = 0;
    } else if (!dtr_ && rts_) {  // reset
      speed_ = 9600;
      pending_ = false;
    } else if (speed_ == 0) {  // power-up
      speed_ = 9600;
    }
  }
  std::uint32_t speed_ = 0;
  bool pending_ = false;
};

// ACTiSYS ACT-220L / 220L+: DTR low for at least 10 us resets to 9600 bit/s;
// each RTS low pulse of at least 10 us, with 10 us high between pulses, steps
// 9600, 19200, 57600, 115200 (and 38400 on the 220L+). Powered by the lines,
// 50 ms to settle.
class ActisysModel : public DongleModel {
 public:
  explicit ActisysModel(bool plus) : steps_(plus ? 5 : 4) {}
  std::uint32_t data_speed(pc::Nanos t) const override {
    static constexpr std::array<std::uint32_t, 5> kCycle = {9600, 19200, 57600, 115200, 38400};
    if (!dtr_ || !rts_ || index_ < 0 || !settled(t) || t - since_ < 10 * us) return 0;
    return kCycle[static_cast<std::size_t>(index_)];
  }

 protected:
  void changed(pc::Nanos t, bool was_dtr, bool was_rts, pc::Nanos held) override {
    if (repowered_) index_ = -1;
    if (off()) return;
    if (!was_dtr && was_rts && dtr_ && rts_) {  // end of a DTR pulse: reset
      if (!settled(t)) return fault("reset before the supply settled");
      if (held < 10 * us) return fault("DTR pulse under 10 us");
      index_ = 0;
    } else if (was_dtr && !was_rts && dtr_ && rts_) {  // end of an RTS pulse: next speed
      if (index_ < 0) return fault("speed step before a reset");
      if (held < 10 * us) return fault("RTS pulse under 10 us");
      if (++index_ >= steps_) return fault("stepped past the last speed");
    } else if (dtr_ && !rts_ && was_dtr && was_rts && held < 10 * us) {
      fault("RTS high under 10 us between pulses");
    }
  }
  int steps_;
  int index_ = -1;
};

// Parallax LiteLink: RTS low for at least 15 us resets to 115200 bit/s; each
// DTR low pulse (15 us low, 15 us high) steps down 57600, 38400, 19200, 9600.
class LitelinkModel : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override {
    static constexpr std::array<std::uint32_t, 5> kSteps = {115200, 57600, 38400, 19200, 9600};
    if (!dtr_ || !rts_ || index_ < 0 || !settled(t) || t - since_ < 15 * us) return 0;
    return kSteps[static_cast<std::size_t>(index_)];
  }

 protected:
  void changed(pc::Nanos t, bool was_dtr, bool was_rts, pc::Nanos held) override {
    if (repowered_) index_ = -1;
    if (off()) return;
    if (was_dtr && !was_rts && dtr_ && rts_) {
      if (!settled(t)) return fault("reset before the supply settled");
      if (held < 15 * us) return fault("RTS pulse under 15 us");
      index_ = 0;
    } else if (!was_dtr && was_rts && dtr_ && rts_) {
      if (index_ < 0) return fault("speed step before a reset");
      if (held < 15 * us) return fault("DTR pulse under 15 us");
      if (++index_ > 4) return fault("stepped below 9600 bit/s");
    } else if (!dtr_ && rts_ && was_dtr && was_rts && held < 15 * us) {
      fault("DTR high under 15 us between pulses");
    }
  }
  int index_ = -1;
};

// ESI JetEye 9680: the lines are the speed. DTR low RTS high 9600, DTR high
// RTS low 19200, both high 115200; both low off. 50 ms to settle at power-up.
class EsiModel : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override {
    if (!settled(t)) return 0;
    if (!dtr_ && rts_) return 9600;
    if (dtr_ && !rts_) return 19200;
    if (dtr_ && rts_) return 115200;
    return 0;
  }

 protected:
  void changed(pc::Nanos, bool, bool, pc::Nanos) override {}
};

// A dongle with registers written in command mode (ACT-IR200L, GIrBIL):
// the register number in the high nibble of a byte at 9600 bit/s.
class RegisterModel : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override {
    if (!dtr_ || !rts_ || !settled(t) || !enabled_) return 0;
    return speed_;
  }
  void command_byte(pc::Nanos start, pc::Nanos, std::uint8_t byte, std::uint32_t bits) override {
    if (!(!dtr_ && rts_)) return;  // command mode: DTR low, RTS high
    if (!reset_done_) return fault("register write before a reset");
    if (!whole_in_state(start)) return fault("register byte cut by a change of the lines");
    if (bits != speed_) return fault("register byte not at the dongle's speed");
    write(static_cast<std::uint8_t>(byte >> 4), static_cast<std::uint8_t>(byte & 0x0F));
  }

 protected:
  explicit RegisterModel(pc::Nanos reset_pulse) : reset_pulse_(reset_pulse) {}
  virtual void write(std::uint8_t reg, std::uint8_t value) = 0;
  void changed(pc::Nanos t, bool was_dtr, bool was_rts, pc::Nanos held) override {
    if (repowered_) reset_done_ = enabled_ = false;
    if (off()) return;
    if (was_dtr && !was_rts && !(dtr_ && !rts_)) {  // RTS low ended: a reset if long enough
      if (!settled(t)) return fault("reset before the supply settled");
      if (held < reset_pulse_) return fault("reset pulse too short");
      reset_done_ = true;
      enabled_ = false;
      speed_ = 9600;
    }
  }
  pc::Nanos reset_pulse_;
  bool reset_done_ = false, enabled_ = false;
  std::uint32_t speed_ = 9600;
};

// ACTiSYS ACT-IR200L: RTS low 25 ms resets; register 0 bits 0-1 enable the
// transmitter and receiver, registers 8 and 9 the divisor's nibbles, register
// 1 bit 0 loads it.
class Act200lModel : public RegisterModel {
 public:
  Act200lModel() : RegisterModel(25 * ms) {}

 protected:
  void write(std::uint8_t reg, std::uint8_t value) override {
    if (reg == 13) shadow_ = value & 0x01;
    if (shadow_) return;
    if (reg == 0) enabled_ = (value & 0x03) == 0x03;
    if (reg == 8) low_ = value;
    if (reg == 9) high_ = value;
    if (reg == 1 && (value & 0x01)) {
      const int divisor = high_ << 4 | low_;
      switch (divisor) {
        case 0x17: speed_ = 9600; break;
        case 0x0B: speed_ = 19200; break;
        case 0x05: speed_ = 38400; break;
        case 0x03: speed_ = 57600; break;
        case 0x01: speed_ = 115200; break;
        default: fault("divisor for no speed"); break;
      }
    }
  }
  bool shadow_ = false;
  std::uint8_t low_ = 0x7, high_ = 0x1;
};

// Greenwich GIrBIL: RTS low 5 ms resets; register 0 bits 0-1 enable the
// transmitter and receiver, register 3 holds the speed code, register 5 value
// 1 loads it.
class GirbilModel : public RegisterModel {
 public:
  GirbilModel() : RegisterModel(5 * ms) {}

 protected:
  void write(std::uint8_t reg, std::uint8_t value) override {
    static constexpr std::array<std::uint32_t, 7> kCodes = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    if (reg == 0) enabled_ = (value & 0x03) == 0x03;
    if (reg == 3) {
      if (value >= kCodes.size()) return fault("speed code for no speed");
      staged_ = kCodes[value];
    }
    if (reg == 5 && value == 1) {
      if (!staged_) return fault("load without a speed");
      speed_ = staged_;
    }
  }
  std::uint32_t staged_ = 0;
};

// MosChip MA600: DTR low 10 ms resets to 9600 bit/s, 10 ms to recover; RTS low
// for 1 ms before a control byte at 9600 bit/s, which it echoes; the speed is
// in effect 10 ms after RTS is high again.
class Ma600Model : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override {
    if (!dtr_ || !rts_ || !settled(t) || speed_ == 0) return 0;
    return t - since_ >= 10 * ms ? speed_ : 0;
  }
  void command_byte(pc::Nanos start, pc::Nanos, std::uint8_t byte, std::uint32_t bits) override {
    if (!(dtr_ && !rts_)) return;
    if (speed_ == 0) return fault("control byte before a reset");
    if (!whole_in_state(start) || start - since_ < 1 * ms) return fault("control byte under 1 ms into control mode");
    if (bits != 9600) return fault("control byte not at 9600 bit/s");
    static constexpr std::array<std::uint32_t, 5> kCodes = {9600, 19200, 38400, 57600, 115200};
    if (byte >= kCodes.size()) return fault("unknown control byte");
    speed_ = kCodes[byte];
    if (echoes) echo.push_back(byte);
  }
  bool echoes = true;  // false: a dongle that only looks like one

 protected:
  void changed(pc::Nanos t, bool was_dtr, bool was_rts, pc::Nanos held) override {
    if (repowered_) speed_ = 0;
    if (off()) return;
    if (!was_dtr && was_rts && dtr_ && rts_) {
      if (!settled(t)) return fault("reset before the supply settled");
      if (held < 10 * ms) return fault("DTR low under 10 ms");
      speed_ = 9600;
    }
    if (dtr_ && !rts_ && was_dtr && was_rts && held < 10 * ms) fault("control mode under 10 ms after the reset or a change");
  }
  std::uint32_t speed_ = 0;
};

// Microchip MCP2120: RTS is RESET (high holds it in reset; up to 30 ms to
// come out), DTR is MODE (high: command mode, a speed byte and the commit
// byte 0x11 at 9600 bit/s). Both low is data mode.
class Mcp2120Model : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override {
    if (dtr_ || rts_ || reset_end_ < 0 || t - reset_end_ < 30 * ms) return 0;
    return speed_;
  }
  void command_byte(pc::Nanos start, pc::Nanos, std::uint8_t byte, std::uint32_t bits) override {
    if (!(dtr_ && !rts_)) return;
    if (reset_end_ < 0 || start - reset_end_ < 30 * ms) return fault("command before the reset timer ran out");
    if (!whole_in_state(start)) return fault("command byte cut by a change of the lines");
    if (bits != speed_) return fault("command byte not at the present speed");
    switch (byte) {
      case 0x87: staged_ = 9600; break;
      case 0x8B: staged_ = 19200; break;
      case 0x85: staged_ = 38400; break;
      case 0x83: staged_ = 57600; break;
      case 0x81: staged_ = 115200; break;
      case 0x11:
        if (!staged_) return fault("commit without a speed");
        speed_ = staged_;
        break;
      default: fault("unknown command byte"); break;
    }
  }

 protected:
  void changed(pc::Nanos t, bool, bool was_rts, pc::Nanos) override {
    if (rts_) reset_end_ = -1;
    if (was_rts && !rts_) {
      reset_end_ = t;
      speed_ = 9600;
      staged_ = 0;
    }
  }
  pc::Nanos reset_end_ = -1;
  std::uint32_t speed_ = 9600, staged_ = 0;
};

// Vishay TOIM3232 on an IR320ST-2: DTR is the supply; RTS low is command mode
// (one byte at the present speed, at least 7 us into it, selects the speed);
// the RESET pin is not wired, so only 50 ms without power returns it to 9600
// bit/s, and it needs 10 ms to settle after power returns.
class Toim3232Model : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override {
    if (!dtr_ || !rts_ || speed_ == 0 || t - dtr_on_ < 10 * ms) return 0;
    return speed_;
  }
  void command_byte(pc::Nanos start, pc::Nanos, std::uint8_t byte, std::uint32_t bits) override {
    if (!(dtr_ && !rts_)) return;
    if (speed_ == 0) return fault("command byte with the speed unknown");
    if (!whole_in_state(start) || start - since_ < 7 * us) return fault("command byte under 7 us into command mode");
    if (bits != speed_) return fault("command byte not at the present speed");
    switch (byte & 0x0F) {
      case 0x00: speed_ = 115200; break;
      case 0x01: speed_ = 57600; break;
      case 0x02: speed_ = 38400; break;
      case 0x03: speed_ = 19200; break;
      case 0x06: speed_ = 9600; break;
      default: fault("unknown speed code"); break;
    }
  }

 protected:
  void changed(pc::Nanos t, bool was_dtr, bool, pc::Nanos) override {
    if (!dtr_ && was_dtr) dtr_off_ = t;
    if (dtr_ && !was_dtr) {
      dtr_on_ = t;
      // First power, or long enough without: the chip starts at 9600 bit/s.
      // A shorter dip leaves it as it was.
      if (dtr_off_ < 0 || t - dtr_off_ >= 50 * ms) speed_ = 9600;
    }
  }
  pc::Nanos dtr_on_ = 0, dtr_off_ = -1;
  std::uint32_t speed_ = 0;
};

// Old Belkin SmartBeam: powered by the lines, 9600 bit/s only.
class OldBelkinModel : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos t) const override { return dtr_ && rts_ && settled(t) ? 9600 : 0; }

 protected:
  void changed(pc::Nanos, bool, bool, pc::Nanos) override {}
};

// A built-in SIR port: passes light at whatever speed the port runs at; it
// has no modem lines to be told anything through.
class BuiltInPortModel : public DongleModel {
 public:
  std::uint32_t data_speed(pc::Nanos) const override { return port_speed; }
  bool uses_lines() const override { return false; }
  std::uint32_t port_speed = 9600;

 protected:
  void changed(pc::Nanos, bool, bool, pc::Nanos) override { fault("modem lines changed on a port without them"); }
};

inline std::unique_ptr<DongleModel> make_model(const std::string& kind) {
  if (kind == "tekram") return std::make_unique<TekramModel>();
  if (kind == "none") return std::make_unique<BuiltInPortModel>();
  if (kind == "actisys") return std::make_unique<ActisysModel>(false);
  if (kind == "actisys+") return std::make_unique<ActisysModel>(true);
  if (kind == "act200l") return std::make_unique<Act200lModel>();
  if (kind == "esi") return std::make_unique<EsiModel>();
  if (kind == "girbil") return std::make_unique<GirbilModel>();
  if (kind == "litelink") return std::make_unique<LitelinkModel>();
  if (kind == "ma600") return std::make_unique<Ma600Model>();
  if (kind == "mcp2120") return std::make_unique<Mcp2120Model>();
  if (kind == "toim3232") return std::make_unique<Toim3232Model>();
  if (kind == "old_belkin") return std::make_unique<OldBelkinModel>();
  return nullptr;
}

// The bridge's tty calls on a model: see the top of this file.
class ModelTty : public line::TtyCalls, public line::IrEndpoint {
 public:
  struct LineCall {
    pc::Nanos time;
    bool dtr, rts;
  };
  ModelTty(pc::Machine& machine, DongleModel& model, line::IrMedium* medium)
      : machine_(machine), model_(model), medium_(medium) {
    if (medium_) medium_->join(this);
  }
  ~ModelTty() override {
    for (pc::Scheduler::EventId id : arrivals_) machine_.scheduler.cancel(id);
    if (medium_) medium_->leave(this);
  }

  // The kind of port the model hangs on (a USB serial adapter unless set).
  Kind kind(int) override { return port_kind; }
  Kind port_kind = Kind::UsbSerial;
  pc::Nanos now() override { return machine_.clock.now(); }
  void sleep(pc::Nanos d) override { machine_.spend(d); }
  ssize_t write(int, const std::uint8_t* data, std::size_t size) override {
    const pc::Nanos character = line::IrMedium::byte_time(bits_);
    for (std::size_t i = 0; i < size; ++i) {
      const pc::Nanos start = std::max(wire_free_, now());
      wire_free_ = start + character;
      wire_.push_back({start, wire_free_, data[i], bits_});
    }
    // The last byte reaches the dongle at its time even when nobody calls.
    arrivals_.push_back(machine_.scheduler.at(wire_free_, [this] { settle(now()); }));
    return static_cast<ssize_t>(size);
  }
  ssize_t read(int, std::uint8_t* data, std::size_t size) override {
    settle(now());
    std::size_t n = 0;
    while (n < size && !to_host_.empty()) {
      data[n++] = to_host_.front();
      to_host_.pop_front();
    }
    return static_cast<ssize_t>(n);
  }
  bool hung_up(int) override { return false; }
  bool set_lines(int, bool dtr, bool rts) override {
    settle(now());
    calls.push_back({now(), dtr, rts});
    model_.lines(now(), dtr, rts);
    return true;
  }
  bool set_attributes(int, const termios& t) override {
    settle(now());
    if (!wire_.empty()) faults.push_back("port speed changed with a byte on the wire");
    wire_.clear();
    const speed_t code = cfgetospeed(&t);
    for (auto [c, bits] : kSpeeds)
      if (c == code) bits_ = bits;
    if (auto* port = dynamic_cast<BuiltInPortModel*>(&model_)) port->port_speed = bits_;
    return true;
  }
  void drain(int) override {}
  void flush_input(int) override {
    settle(now());
    to_host_.clear();
  }

  // Light from the phone.
  void ir_receive(std::uint8_t byte, std::uint32_t bits) override {
    const std::uint32_t passing = model_.data_speed(now());
    if (passing == 0) return;
    if (bits == passing && bits_ == passing) {
      to_host_.push_back(byte);
      if (byte == 0xFF) to_host_.push_back(0xFF);
    } else {
      to_host_.insert(to_host_.end(), {0xFF, 0x00, byte});  // a framing error as the tty marks it
    }
  }

  std::uint32_t port_speed() const { return bits_; }
  std::vector<LineCall> calls;
  std::vector<std::string> faults;
  std::vector<std::uint8_t> light_sent;  // what went out as light

 private:
  struct OnWire {
    pc::Nanos start, end;
    std::uint8_t byte;
    std::uint32_t bits;
  };
  static constexpr std::array<std::pair<speed_t, std::uint32_t>, 5> kSpeeds = {
      std::pair<speed_t, std::uint32_t>{B9600, 9600}, {B19200, 19200}, {B38400, 38400}, {B57600, 57600},
      {B115200, 115200}};

  // Hands the model every byte that has fully arrived by `t`.
  void settle(pc::Nanos t) {
    while (!wire_.empty() && wire_.front().end <= t) {
      const OnWire b = wire_.front();
      wire_.pop_front();
      const std::uint32_t passing = model_.data_speed(b.end);
      if (passing != 0 && passing == b.bits && model_.data_speed(b.start) == passing) {
        light_sent.push_back(b.byte);
        if (medium_) medium_->transmit(this, b.byte, passing);
      } else {
        model_.command_byte(b.start, b.end, b.byte, b.bits);
      }
      for (std::uint8_t e : model_.echo) to_host_.push_back(e);
      model_.echo.clear();
    }
  }

  pc::Machine& machine_;
  DongleModel& model_;
  line::IrMedium* medium_;
  std::deque<OnWire> wire_;
  pc::Nanos wire_free_ = 0;
  std::uint32_t bits_ = 9600;
  std::deque<std::uint8_t> to_host_;
  std::vector<pc::Scheduler::EventId> arrivals_;
};

// A pseudo-terminal, so the bridge has a real tty to open; the bytes go
// through the model instead.
struct PtyPath {
  PtyPath() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
  }
  ~PtyPath() {
    if (master >= 0) ::close(master);
  }
  int master = -1;
  std::string path;
};

// A bridge of one dongle kind on its model.
struct DongleRig {
  // `port`: the kind of port the dongle hangs on (as the bridge is told).
  DongleRig(pc::Machine& machine, const std::string& kind, line::IrMedium* medium = nullptr,
            line::TtyCalls::Kind port = line::TtyCalls::Kind::UsbSerial)
      : model(make_model(kind)) {
    line::TtyBridge::Settings settings;
    settings.path = pty.path;
    settings.dongle = line::find_dongle(kind);
    auto calls = std::make_unique<ModelTty>(machine, *model, medium);
    tty = calls.get();
    tty->port_kind = port;
    settings.calls = std::move(calls);
    settings.report = [this](const std::string& text) { told.push_back(text); };
    bridge = line::TtyBridge::open(machine, std::move(settings), error);
  }
  std::vector<std::string> faults() const {
    std::vector<std::string> all = model->faults;
    all.insert(all.end(), tty->faults.begin(), tty->faults.end());
    return all;
  }

  PtyPath pty;
  std::unique_ptr<DongleModel> model;
  ModelTty* tty = nullptr;
  std::vector<std::string> told;
  std::string error;
  std::unique_ptr<line::TtyBridge> bridge;
};

}  // namespace dongle_test
