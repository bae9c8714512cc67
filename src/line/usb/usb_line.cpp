// The USB adapter line: the bridge between the program's transceiver and an
// adapter family, the reopening of a lost device, and the --line parsing.
#include "line/usb/usb_line.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "line/ir_medium.h"
#include "line/sir_codec.h"
#include "line/busy_watch.h"
#include "line/irlap_params.h"
#include "line/sir_transceiver.h"
#include "line/turnaround_cover.h"

namespace line {

namespace {

constexpr int kPorts = 4;
// Looks at the adapter at most this often (machine time), like the tty bridge.
constexpr pc::Nanos kPollInterval = 50 * pc::kMicrosecond;
constexpr pc::Nanos kReopenInterval = pc::kSecond;
// Received bytes that may wait for the UART; more are dropped.
constexpr std::size_t kMaxPendingInput = 65536;
// After the PC's UA the program switches its port: its transceiver leaves
// data mode, and the UART is programmed anew and its FIFO emptied a few
// accesses after the line format. What the adapter brings meanwhile waits
// until the port has listened at its speed this long (and for two of its
// characters at least: the transceiver takes only whole ones), and at most
// kSwitchLimit after the UA when the program never switches.
constexpr pc::Nanos kSwitchSettle = pc::kMillisecond;
constexpr pc::Nanos kSwitchLimit = 500 * pc::kMillisecond;

char hex_digit(unsigned v) { return "0123456789abcdef"[v & 0xF]; }

std::string hex4(std::uint16_t v) {
  return {hex_digit(v >> 12), hex_digit(v >> 8), hex_digit(v >> 4), hex_digit(v)};
}

bool parse_hex4(const std::string& s, std::uint16_t& out) {
  if (s.empty() || s.size() > 4) return false;
  unsigned v = 0;
  for (char c : s) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
    else return false;
  }
  out = static_cast<std::uint16_t>(v);
  return true;
}

// Cuts the baud-rate parameter of an SNRM or UA frame (no FCS) to `speeds`,
// keeping 9600 bit/s, which every station has.
void limit_baud_parameter(std::vector<std::uint8_t>& frame, std::uint8_t speeds) {
  std::size_t length = 0;
  const std::size_t at = irlap_param(frame, kParamBaud, &length);
  if (at == 0) return;
  frame[at] = static_cast<std::uint8_t>(frame[at] & (speeds | usb_speed_bit(9600)));
  for (std::size_t i = 1; i < length; ++i) frame[at + i] = 0;  // the faster speeds
}

bool matches(const UsbDeviceInfo& d, const UsbLineSpec& wanted) {
  if (!usb_family_for(d)) return false;
  if (wanted.any) return true;
  // A serial number that could not be read (no permission yet) does not
  // rule the device out: opening it then says what is missing.
  return d.vendor == wanted.vendor && d.product == wanted.product &&
         (wanted.serial.empty() || d.serial.empty() || d.serial == wanted.serial);
}

class UsbBridge;

// The program's transceiver, whose pass through the PC layer drives the bridge.
// The program's transceiver, whose pass through the PC layer drives the bridge.
// No wire lies between it and the adapter, which takes whole frames: the
// bytes of a frame reach the bridge as they begin to leave the UART, and the
// last one holds the UART for as long as the frame takes in the air, so the
// frame is on the air at once (an answer to a discovery slot is not first
// clocked out at 9600 bit/s and then sent again) while the program's waits
// after a frame still start at its end.
class UsbTransceiver : public SirTransceiver {
 public:
  UsbTransceiver(pc::Machine& machine, IrMedium& medium, UsbBridge& bridge)
      : SirTransceiver(machine, medium), air_(medium), bridge_(bridge) {}
  void poll() override;
  void modem_control(bool dtr, bool rts) override;
  void line_format(std::uint32_t bits_per_second, std::uint8_t lcr) override;
  bool needs_real_time() const override;
  // The transceiver's speeds that the adapter has too (9600 bit/s always):
  // the same cut the bridge makes of the program's offer.
  std::uint8_t speeds() const override;
  pc::Nanos transmit_hold(std::uint8_t byte, std::uint32_t bits_per_second) override;
  void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override;
  std::size_t room() const { return uart_ ? uart_->receive_room() : 0; }

 private:
  // The time a byte of a frame holds the UART while the bridge takes it.
  static constexpr pc::Nanos kHandOver = 10 * pc::kMicrosecond;
  IrMedium& air_;
  UsbBridge& bridge_;
  bool taken_ = false;          // the byte leaving now was passed on at its start
  std::size_t frame_bytes_ = 0;  // bytes of the frame under way, its BOFs included
};

class UsbBridge : public IrEndpoint {
 public:
  UsbBridge(pc::Machine& machine, IrMedium& medium, UsbBackend& backend, const UsbDeviceInfo& info)
      : machine_(machine), medium_(medium), backend_(backend), info_(info), name_(usb_adapter_name(info)) {
    medium_.join(this);
  }
  ~UsbBridge() override { medium_.leave(this); }

  bool open(UsbOpenFailure& failure, std::string& error) {
    failure = UsbOpenFailure::None;
    const UsbFamily* family = usb_family_for(info_);
    if (!family) {
      failure = UsbOpenFailure::Other;
      error = name_ + " is no infrared adapter Vekpaint knows";
      return false;
    }
    handle_ = backend_.open(info_, failure, error);
    if (!handle_) return false;
    adapter_ = family->make(*handle_, info_);
    known_speeds_ = adapter_->speeds();
    if (!adapter_->start(error)) {
      failure = adapter_->lost() ? UsbOpenFailure::Gone : UsbOpenFailure::Other;
      error = name_ + ": " + error;
      adapter_.reset();
      handle_.reset();
      return false;
    }
    return true;
  }

  void wait_for_it() { lose(); }

  void add(UsbTransceiver* t) { transceivers_.push_back(t); }
  // The adapter's speeds; while it is away, those it had.
  std::uint8_t speeds() const { return adapter_ ? adapter_->speeds() : known_speeds_; }
  // How long `bytes` sent by the program at `program_speed` take in the air.
  pc::Nanos air_time(std::size_t bytes, std::uint32_t program_speed) const {
    const std::uint32_t air = adapter_ ? air_speed(program_speed) : program_speed;
    return static_cast<pc::Nanos>(bytes) * IrMedium::byte_time(air);
  }
  bool real() const { return backend_.real(); }
  const std::string& name() const { return name_; }
  const Line::Notice& notice() const { return notice_; }

  // The program's port changed mode or was programmed: the steps of its
  // switch after the UA (see kSwitchSettle).
  void port_changed(const UsbTransceiver& t) {
    if (switch_ != Switch::None && t.mode() != SirTransceiver::Mode::Data) switch_ = Switch::Reopening;
  }
  void port_programmed(const UsbTransceiver& t, std::uint32_t bits_per_second, std::uint8_t lcr) {
    constexpr std::uint8_t kFormatBits = 0x8B;  // divisor latch, parity, word length
    if (switch_ != Switch::Reopening || t.mode() != SirTransceiver::Mode::Data || bits_per_second != t.speed() ||
        (lcr & kFormatBits) != 0x03)
      return;
    switch_ = Switch::Settling;
    switch_at_ = machine_.clock.now();
    settle_ = std::max(kSwitchSettle, 2 * IrMedium::byte_time(bits_per_second));
  }

  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    if (bits_per_second != sent_speed_) {
      sent_reader_.garbled();
      sent_speed_ = bits_per_second;
    }
    if (!sent_reader_.take(byte)) return;
    const sir::Frame& f = sent_reader_.frame();
    if (!f.fcs_good || !adapter_) return;  // a receiver drops it too
    Op op;
    op.frame.bytes.assign(f.bytes.begin(), f.bytes.end() - 2);
    op.frame.speed = bits_per_second;
    op.frame.bofs = f.bofs;
    ops_.push_back(std::move(op));
  }

  void poll() {
    if (in_poll_) return;
    const pc::Nanos now = machine_.clock.now();
    if (last_poll_ >= 0 && now - last_poll_ < kPollInterval) return;
    last_poll_ = now;
    in_poll_ = true;
    if (!adapter_) {
      if (now >= next_try_) reopen(now);
    } else {
      follow_program_speed();
      run_ops();
      receive();
      if (adapter_ && adapter_->lost()) lose();
    }
    deliver();
    if (const std::string busy = busy_.look(machine_.clock); !busy.empty()) say(busy);
    in_poll_ = false;
  }

 private:
  struct Op {
    bool speed_only = false;
    std::uint32_t speed = 0;
    UsbFrameOut frame;
  };

  // The transceiver the program listens through (data mode), or nullptr.
  UsbTransceiver* listening() const {
    for (UsbTransceiver* t : transceivers_) {
      if (t->mode() == SirTransceiver::Mode::Data) return t;
    }
    return nullptr;
  }

  std::uint32_t air_speed(std::uint32_t program_speed) const {
    std::uint32_t best = 9600;
    for (std::uint32_t s : {2400u, 9600u, 19200u, 38400u, 57600u, 115200u}) {
      if (s <= program_speed && (adapter_->speeds() & usb_speed_bit(s))) best = s;
    }
    return best;
  }

  void follow_program_speed() {
    const UsbTransceiver* t = listening();
    if (!t || t->speed() == program_speed_) return;
    program_speed_ = t->speed();
    Op op;
    op.speed_only = true;
    op.speed = program_speed_;
    ops_.push_back(std::move(op));
  }

  void run_ops() {
    while (adapter_ && !ops_.empty() && !adapter_->busy() && !adapter_->lost()) {
      Op op = std::move(ops_.front());
      ops_.pop_front();
      const std::uint32_t wanted = air_speed(op.speed_only ? op.speed : op.frame.speed);
      if (adapter_->speed() != wanted) adapter_->set_speed(wanted);
      if (op.speed_only) continue;
      if (adapter_->speeds() != 0x3F) limit_baud_parameter(op.frame.bytes, adapter_->speeds());
      // The phone's first frame after the UA comes once the PC's minimum
      // turnaround has passed: the program's own switch (3 ms) and the
      // adapter's speed change over the bus do not fit the 5 ms it asks for.
      cover_turnaround(op.frame.bytes, kLongestTurnaround);
      adapter_->send(op.frame);
      busy_.moved(machine_.clock.now());
      after_ua(op.frame.bytes);
    }
  }

  // The PC's UA to a peer's SNRM ends the negotiation: the peer goes to the
  // new speed once it has gone and may send there as soon as the PC's
  // minimum turnaround has passed. The adapter changes speed right after the
  // UA, as an IrLAP driver does, instead of waiting for the program's own
  // transceiver steps (3 ms) and then changing over the bus; the program's
  // switch that follows finds it there already.
  void after_ua(const std::vector<std::uint8_t>& frame) {
    if (frame.size() < 2 || frame[1] != kIrlapUa || !peer_speeds_) return;
    const std::size_t at = irlap_param(frame, kParamBaud);
    const std::uint32_t speed = at ? irlap_fastest(static_cast<std::uint8_t>(frame[at] & peer_speeds_)) : 0;
    peer_speeds_ = 0;
    switch_ = Switch::Awaited;
    ua_at_ = machine_.clock.now();
    if (speed == 0) return;
    Op op;
    op.speed_only = true;
    op.speed = speed;
    ops_.push_front(std::move(op));
  }

  void receive() {
    adapter_->poll();
    done_.clear();
    handle_->reap(done_);
    frames_.clear();
    for (const UsbDone& d : done_) adapter_->completed(d, frames_);
    if (!frames_.empty()) busy_.moved(machine_.clock.now());
    for (const UsbFrameIn& f : frames_) {
      // The speeds a peer's SNRM offers: the link runs at the fastest both
      // offer once the PC's UA has gone.
      if (const std::size_t at = irlap_param(f.bytes, kParamBaud); at != 0 && f.bytes[1] == kIrlapSnrm)
        peer_speeds_ = f.bytes[at];
      const std::vector<std::uint8_t> bytes = sir::wrap(f.bytes, f.bofs);
      if (pending_.size() + bytes.size() > kMaxPendingInput) continue;
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    }
    adapter_->poll();
  }

  // True while the program is still switching its port after the UA.
  bool switching() {
    if (switch_ == Switch::None) return false;
    const pc::Nanos now = machine_.clock.now();
    if ((switch_ == Switch::Settling && now - switch_at_ >= settle_) || now - ua_at_ >= kSwitchLimit)
      switch_ = Switch::None;
    return switch_ != Switch::None;
  }

  void deliver() {
    UsbTransceiver* t = listening();
    if (!t || switching()) return;
    std::size_t room = t->room();
    while (room > 0 && !pending_.empty()) {
      const std::uint8_t b = pending_.front();
      pending_.pop_front();
      // A frame's end: what the program does after it (its turnaround)
      // counts from the host's present.
      if (b == sir::kEof) machine_.keep_up();
      medium_.transmit(this, b, t->speed());
      room = t->room();
    }
  }

  void say(const std::string& text) {
    notice_.text = text;
    ++notice_.serial;
    std::fprintf(stderr, "vekpaint: %s\n", text.c_str());
  }

  void lose() {
    adapter_.reset();
    handle_.reset();
    ops_.clear();
    switch_ = Switch::None;
    sent_reader_.garbled();
    next_try_ = machine_.clock.now() + kReopenInterval;
    say("dongle lost: " + name_ + ", waiting for it");
  }

  void reopen(pc::Nanos now) {
    next_try_ = now + kReopenInterval;
    for (const UsbDeviceInfo& d : backend_.devices()) {
      if (d.vendor != info_.vendor || d.product != info_.product) continue;
      if (!info_.serial.empty() && d.serial != info_.serial) continue;
      info_ = d;
      UsbOpenFailure failure = UsbOpenFailure::None;
      std::string error;
      if (!open(failure, error)) continue;
      program_speed_ = 9600;  // the adapter starts there; the next poll follows the program
      say("dongle back: " + name_);
      return;
    }
  }

  pc::Machine& machine_;
  IrMedium& medium_;
  UsbBackend& backend_;
  UsbDeviceInfo info_;
  std::string name_;
  std::unique_ptr<UsbHandle> handle_;
  std::unique_ptr<UsbAdapter> adapter_;
  std::vector<UsbTransceiver*> transceivers_;
  sir::Deframer sent_reader_;
  std::uint32_t sent_speed_ = 9600;
  std::uint32_t program_speed_ = 9600;
  std::uint8_t known_speeds_ = pc::kAllSpeeds;
  std::uint8_t peer_speeds_ = 0;  // the baud-rate bits of the peer's last SNRM
  BusyWatch busy_;
  // The program's switch after the UA: the UA went (Awaited), its port left
  // data mode (Reopening), the UART was programmed at the transceiver's speed
  // (Settling, since switch_at_).
  enum class Switch { None, Awaited, Reopening, Settling } switch_ = Switch::None;
  pc::Nanos switch_at_ = 0, ua_at_ = 0, settle_ = kSwitchSettle;
  std::deque<Op> ops_;
  std::deque<std::uint8_t> pending_;
  std::vector<UsbDone> done_;
  std::vector<UsbFrameIn> frames_;
  Line::Notice notice_;
  pc::Nanos last_poll_ = -1;
  pc::Nanos next_try_ = 0;
  bool in_poll_ = false;
};

void UsbTransceiver::poll() { bridge_.poll(); }
void UsbTransceiver::modem_control(bool dtr, bool rts) {
  SirTransceiver::modem_control(dtr, rts);
  bridge_.port_changed(*this);
}
void UsbTransceiver::line_format(std::uint32_t bits_per_second, std::uint8_t lcr) {
  bridge_.port_programmed(*this, bits_per_second, lcr);
}
std::uint8_t UsbTransceiver::speeds() const {
  return static_cast<std::uint8_t>(SirTransceiver::speeds() & (bridge_.speeds() | usb_speed_bit(9600)));
}

pc::Nanos UsbTransceiver::transmit_hold(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (mode() != Mode::Data || bits_per_second != speed()) return 0;  // the transceiver's own rules
  taken_ = true;
  air_.transmit(this, byte, bits_per_second);
  ++frame_bytes_;
  if (byte != sir::kEof) return kHandOver;
  const pc::Nanos air = bridge_.air_time(frame_bytes_, bits_per_second);
  frame_bytes_ = 0;
  return std::max(air, kHandOver);
}

void UsbTransceiver::transmitted(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (taken_) {
    taken_ = false;
    return;
  }
  SirTransceiver::transmitted(byte, bits_per_second);
}
bool UsbTransceiver::needs_real_time() const { return bridge_.real(); }

class UsbLine : public Line {
 public:
  UsbLine(pc::Machine& machine, std::unique_ptr<UsbBackend> backend, const UsbDeviceInfo& info)
      : machine_(machine), backend_(std::move(backend)), bridge_(machine, medium_, *backend_, info) {}
  ~UsbLine() override {
    for (int i : attached_) machine_.attach_serial(i, nullptr);
  }
  bool needs_real_time() const override { return bridge_.real(); }
  std::string describe() const override { return bridge_.name(); }
  Notice notice() const override { return bridge_.notice(); }

  UsbBridge& bridge() { return bridge_; }
  void attach_transceivers() {
    for (int i = 0; i < kPorts; ++i) {
      if (!machine_.uart(i)) continue;
      transceivers_.push_back(std::make_unique<UsbTransceiver>(machine_, medium_, bridge_));
      bridge_.add(transceivers_.back().get());
      machine_.attach_serial(i, transceivers_.back().get());
      attached_.push_back(i);
    }
  }

 private:
  pc::Machine& machine_;
  IrMedium medium_;
  std::unique_ptr<UsbBackend> backend_;
  UsbBridge bridge_;
  std::vector<std::unique_ptr<UsbTransceiver>> transceivers_;
  std::vector<int> attached_;
};

}  // namespace

bool parse_usb_line(const std::string& desc, UsbLineSpec& wanted, std::string& error) {
  wanted = {};
  if (desc == "usb") return true;
  if (desc.rfind("usb:", 0) != 0) {
    error = "not a usb line";
    return false;
  }
  const std::string rest = desc.substr(4);
  const std::size_t colon = rest.find(':');
  const std::size_t second = colon == std::string::npos ? std::string::npos : rest.find(':', colon + 1);
  const std::string vid = rest.substr(0, colon);
  const std::string pid = colon == std::string::npos ? "" : rest.substr(colon + 1, second - colon - 1);
  if (!parse_hex4(vid, wanted.vendor) || !parse_hex4(pid, wanted.product)) {
    error = "usb: takes the adapter's id in hex, e.g. usb:066f:4200 or usb:066f:4200:SERIAL";
    return false;
  }
  if (second != std::string::npos) wanted.serial = rest.substr(second + 1);
  wanted.any = false;
  return true;
}

std::string usb_adapter_name(const UsbDeviceInfo& info) {
  const UsbFamily* family = usb_family_for(info);
  std::string name = "USB " + hex4(info.vendor) + ":" + hex4(info.product);
  if (family) name += std::string(" (") + family->name + ")";
  return name;
}

std::string usb_udev_rule(std::uint16_t vendor, std::uint16_t product) {
  return "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"" + hex4(vendor) + "\", ATTR{idProduct}==\"" + hex4(product) +
         "\", TAG+=\"uaccess\"";
}

std::unique_ptr<Line> make_usb_line(pc::Machine& machine, const std::string& desc,
                                    std::unique_ptr<UsbBackend> backend, std::string& error) {
  UsbLineSpec wanted;
  if (!parse_usb_line(desc, wanted, error)) return nullptr;
  if (!backend) {
    backend = make_libusb_backend(error);
    if (!backend) return nullptr;
  }
  const UsbDeviceInfo* found = nullptr;
  const std::vector<UsbDeviceInfo> devices = backend->devices();
  for (const UsbDeviceInfo& d : devices) {
    if (matches(d, wanted)) {
      found = &d;
      break;
    }
  }
  if (!found) {
    error = wanted.any ? "no USB infrared adapter found"
                     : "no USB infrared adapter " + hex4(wanted.vendor) + ":" + hex4(wanted.product) +
                           (wanted.serial.empty() ? "" : " with serial " + wanted.serial) + " found";
    error += " (--list-ports lists the ones present)";
    return nullptr;
  }
  // A real adapter has a phone beyond it that keeps its own time: machine
  // time keeps up with the host's instead of racing after a stall.
  if (backend->real()) machine.clock.keep_host_time();
  auto line = std::make_unique<UsbLine>(machine, std::move(backend), *found);
  UsbOpenFailure failure = UsbOpenFailure::None;
  std::string why;
  if (!line->bridge().open(failure, why)) {
    if (failure == UsbOpenFailure::Busy) {
      line->bridge().wait_for_it();  // in use by something else: wait as for a lost one
    } else {
      error = why;
      if (failure == UsbOpenFailure::Access) {
        error += "; a udev rule lets the logged-in user open it: " + usb_udev_rule(found->vendor, found->product) +
                 " (all the adapters' rules are in 60-vekpaint-irda.rules, see README.md)";
      }
      return nullptr;
    }
  }
  line->attach_transceivers();
  return line;
}

std::vector<std::string> usb_list_adapters(UsbBackend& backend) {
  std::vector<std::string> out;
  for (const UsbDeviceInfo& d : backend.devices()) {
    const UsbFamily* family = usb_family_for(d);
    if (!family) continue;
    std::string text = "usb:" + hex4(d.vendor) + ":" + hex4(d.product);
    if (!d.serial.empty()) text += ":" + d.serial;
    text += std::string("  ") + family->name + " infrared adapter (bus " + std::to_string(d.bus) + " device " +
            std::to_string(d.address) + ")";
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> usb_list_adapters() {
  std::string error;
  std::unique_ptr<UsbBackend> backend = make_libusb_backend(error);
  if (!backend) return {};
  return usb_list_adapters(*backend);
}

}  // namespace line
