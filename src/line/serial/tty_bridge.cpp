// The host serial port bridge.
#include "line/serial/tty_bridge.h"

#include "line/sir_codec.h"
#include "line/tty_port.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace line {

namespace {

// Looks at the tty at most this often (machine time); at 115200 bit/s the
// receive FIFO holds about 1.4 ms of bytes.
constexpr pc::Nanos kPollInterval = 50 * pc::kMicrosecond;
// Bytes read from the tty that may wait for the UART; more are dropped.
constexpr std::size_t kMaxPendingInput = 65536;
// How long a write that finds the tty's buffer full keeps trying.
constexpr pc::Nanos kOutputWait = pc::kSecond;

struct SpeedEntry {
  speed_t code;
  std::uint32_t bits_per_second;
};
constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},       {B75, 75},       {B110, 110},     {B134, 134},     {B150, 150},
    {B200, 200},     {B300, 300},     {B600, 600},     {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},   {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
    {B57600, 57600}, {B115200, 115200},
};

// The time one character takes on the wire in a line format (start bit, data
// bits, parity, stop bits).
pc::Nanos character_time(std::uint32_t bits_per_second, int lcr) {
  if (bits_per_second == 0) return 0;
  const int bits = 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
  return static_cast<pc::Nanos>(bits) * 1'000'000'000LL / bits_per_second;
}

// Errors after which the tty is taken for gone (an adapter unplugged).
bool means_gone(int error) {
  return error == EIO || error == ENXIO || error == ENODEV || error == EBADF || error == EPIPE;
}

}  // namespace

// ---- the real calls ----------------------------------------------------------------

TtyCalls::Kind TtyCalls::kind(int fd) {
  // Unix98 pseudo terminals' other sides have the majors 136 to 143.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return Kind::UsbSerial;
  if (major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143) return Kind::Pseudo;
  // sysfs files every tty under the bus it hangs on.
  char path[64];
  std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u", major(st.st_rdev), minor(st.st_rdev));
  std::error_code ec;
  const std::string where = std::filesystem::canonical(path, ec).string();
  if (ec || where.find("/usb") != std::string::npos) return Kind::UsbSerial;
  return Kind::Native;
}

ssize_t TtyCalls::read(int fd, std::uint8_t* data, std::size_t size) { return ::read(fd, data, size); }
ssize_t TtyCalls::write(int fd, const std::uint8_t* data, std::size_t size) { return ::write(fd, data, size); }
bool TtyCalls::hung_up(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}
bool TtyCalls::set_lines(int fd, bool dtr, bool rts) {
  int bits = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  return ioctl(fd, TIOCMSET, &bits) == 0;
}
bool TtyCalls::set_attributes(int fd, const termios& t) { return tcsetattr(fd, TCSANOW, &t) == 0; }
void TtyCalls::drain(int fd) { tcdrain(fd); }
void TtyCalls::flush_input(int fd) { tcflush(fd, TCIFLUSH); }
pc::Nanos TtyCalls::now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
void TtyCalls::sleep(pc::Nanos d) {
  if (d > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(d));
}

speed_t TtyBridge::nearest_speed(std::uint32_t bits_per_second, std::uint32_t* chosen) {
  const SpeedEntry* best = &kSpeeds[0];
  double best_distance = 1e300;
  const double wanted = std::log(static_cast<double>(std::max<std::uint32_t>(bits_per_second, 1)));
  for (const SpeedEntry& e : kSpeeds) {
    const double distance = std::fabs(std::log(static_cast<double>(e.bits_per_second)) - wanted);
    if (distance < best_distance) {
      best_distance = distance;
      best = &e;
    }
  }
  if (chosen) *chosen = best->bits_per_second;
  return best->code;
}

// ---- the steps a dongle sequence takes --------------------------------------------

class TtyBridge::Steps : public DongleTty {
 public:
  explicit Steps(TtyBridge& bridge) : b_(bridge) {}
  void lines(bool dtr, bool rts) override { b_.set_lines(dtr, rts); }
  void speed(std::uint32_t bits_per_second) override { b_.configure(bits_per_second, 0x03); }
  void send(std::span<const std::uint8_t> bytes) override { b_.write_bytes(bytes.data(), bytes.size()); }
  void pause(pc::Nanos d) override {
    if (!b_.lost()) b_.calls_->sleep(d);
  }
  std::size_t take_input(std::uint8_t* data, std::size_t size) override {
    b_.read_input();
    std::size_t n = 0;
    while (n < size && !b_.input_.empty() && !b_.input_.front().error) {
      data[n++] = b_.input_.front().value;
      b_.input_.pop_front();
    }
    return n;
  }
  void drop_input() override { b_.drop_input(); }
  void tell(const std::string& text) override { b_.tell(text); }

 private:
  TtyBridge& b_;
};

// ---- opening and closing ---------------------------------------------------------

std::unique_ptr<TtyBridge> TtyBridge::open(pc::Machine& machine, Settings settings, std::string& error) {
  termios original{};
  const int fd = open_tty(settings.path, original, error);
  if (fd < 0) return nullptr;
  if (!settings.dongle) settings.dongle = &kDongleTekram;
  if (!settings.calls) settings.calls = std::make_unique<TtyCalls>();
  std::unique_ptr<TtyBridge> bridge(new TtyBridge(machine, std::move(settings), fd, original));
  bridge->port_kind_ = bridge->calls_->kind(fd);
  bridge->wire_margin_ = bridge->port_kind_ == TtyCalls::Kind::Pseudo   ? 0
                         : bridge->port_kind_ == TtyCalls::Kind::Native ? kNativeWireMargin
                                                                        : kWireMargin;
  // The phone beyond the port keeps its own time: machine time keeps up
  // with the host's instead of racing after a stall.
  machine.clock.keep_host_time();
  if (!bridge->configure(9600, 0x03)) {
    error = bridge->settings_.path + ": cannot set the port's speed: " + std::strerror(errno);
    return nullptr;
  }
  if (bridge->dongle_->uses_lines()) {
    if (!bridge->calls_->set_lines(fd, false, false)) {
      const int e = errno;
      bridge->lines_refused_ = true;
      bridge->tell("the dongle on " + bridge->settings_.path + " gets no power: the port refuses DTR and RTS (" +
                   std::strerror(e) + ")");
    }
  }
  bridge->calls_->flush_input(fd);
  return bridge;
}

TtyBridge::TtyBridge(pc::Machine& machine, Settings settings, int fd, const termios& original)
    : machine_(machine),
      settings_(std::move(settings)),
      dongle_(settings_.dongle),
      calls_(std::move(settings_.calls)),
      fd_(fd),
      original_(original) {
  for (int i = 0; i < 4; ++i) ports_[static_cast<std::size_t>(i)] = std::make_unique<Port>(*this, i);
}

TtyBridge::~TtyBridge() {
  if (fd_ < 0) return;
  flush_output(true);
  wait_for_wire();
  if (fd_ >= 0 && dongle_->uses_lines() && !lines_refused_) {
    if (dongle_->control == DongleKind::Control::Driven && dongle_->power_off) {
      Steps steps(*this);
      dongle_->power_off(steps);
    } else {
      calls_->set_lines(fd_, false, false);
    }
  }
  if (fd_ >= 0) {
    tcsetattr(fd_, TCSANOW, &original_);
    ::close(fd_);
  }
}

std::string TtyBridge::describe() const { return settings_.path + " (" + std::string(dongle_->name) + ")"; }

pc::SerialDevice& TtyBridge::port(int com_index) { return *ports_[static_cast<std::size_t>(com_index & 3)]; }

void TtyBridge::tell(const std::string& text) {
  ++notice_serial_;
  notice_text_ = text;
  if (settings_.report) {
    settings_.report(text);
  } else {
    std::fprintf(stderr, "vekpaint: %s\n", text.c_str());
  }
}

void TtyBridge::lose() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  host_speed_ = 0;
  host_bits_per_second_ = 0;
  host_lcr_ = -1;
  dongle_speed_ = 0;
  output_.clear();
  cover_.reset();
  input_.clear();
  decoder_.reset();
  next_reopen_ = calls_->now() + settings_.reopen_interval;
  tell("dongle lost: " + settings_.path + ", waiting for it");
}

void TtyBridge::try_reopen() {
  const pc::Nanos now = calls_->now();
  if (now < next_reopen_) return;
  next_reopen_ = now + settings_.reopen_interval;
  std::string ignored;
  termios original{};
  const int fd = open_tty(settings_.path, original, ignored);
  if (fd < 0) return;
  fd_ = fd;
  original_ = original;
  wire_free_at_ = 0;
  if (!configure(9600, 0x03)) return;
  if (dongle_->uses_lines() && !lines_refused_ && !set_lines(false, false)) return;
  calls_->flush_input(fd_);
  restore();
  if (fd_ >= 0) tell("dongle back: " + settings_.path);
}

// Brings the tty (and the dongle) back to what the active port asks for.
void TtyBridge::restore() {
  if (active_ < 0) return;
  const Port& p = *ports_[static_cast<std::size_t>(active_)];
  if (pass_through()) {
    if (p.format_set) configure(p.bits_per_second, p.lcr);
    set_lines(p.dtr, p.rts);
  } else {
    follow(p);
  }
}

// ---- the program's side --------------------------------------------------------

TtyBridge::Port::Port(TtyBridge& bridge, int index)
    : transceiver(bridge.machine_, medium_), bridge_(bridge), index_(index) {
  medium_.join(this);
}

TtyBridge::Port::~Port() { medium_.leave(this); }

void TtyBridge::Port::attach(pc::SerialPortSide& uart) {
  uart_ = &uart;
  transceiver.attach(uart);
  // The UART reports its reset format right after this; that one is not
  // the program's.
  attaching_ = true;
}

void TtyBridge::Port::transmitted(std::uint8_t byte, std::uint32_t bits) {
  if (bridge_.pass_through()) {
    if (bridge_.active_ == index_) bridge_.write_program_byte(byte);
    return;
  }
  transceiver.transmitted(byte, bits);
}

void TtyBridge::Port::ir_receive(std::uint8_t byte, std::uint32_t bits) {
  // What the program's transceiver would have sent as light goes out through
  // the dongle, when the dongle runs at that speed.
  if (bridge_.active_ == index_ && bits == bridge_.host_bits_per_second_ && bridge_.dongle_speed_ == bits)
    bridge_.write_program_byte(byte);
}

void TtyBridge::Port::modem_control(bool new_dtr, bool new_rts) {
  dtr = new_dtr;
  rts = new_rts;
  transceiver.modem_control(dtr, rts);
  if (dtr || rts) bridge_.activate(index_);
  if (bridge_.active_ != index_) return;
  if (bridge_.pass_through()) {
    bridge_.set_lines(dtr, rts);
  } else {
    bridge_.follow(*this);
  }
}

void TtyBridge::Port::line_format(std::uint32_t new_bits_per_second, std::uint8_t new_lcr) {
  bits_per_second = new_bits_per_second;
  lcr = new_lcr;
  if (attaching_) {
    attaching_ = false;
    return;
  }
  format_set = true;
  if (bridge_.active_ != index_) return;
  // The UART was (re)opened: what came before is not for it (on a real
  // port; a pseudo terminal holds nothing stale).
  if (bridge_.port_kind_ != TtyCalls::Kind::Pseudo) bridge_.drop_input();
  if (bridge_.pass_through()) {
    bridge_.configure(bits_per_second, lcr);
  } else {
    bridge_.follow(*this);
  }
}

void TtyBridge::activate(int index) {
  if (active_ == index) return;
  active_ = index;
  drop_input();  // what came for the previous port is not this one's
  const Port& p = *ports_[static_cast<std::size_t>(index)];
  if (pass_through() && p.format_set) configure(p.bits_per_second, p.lcr);
}

// A driven dongle follows the program's transceiver: in data mode, at the
// speed the program selected.
void TtyBridge::follow(const Port& p) {
  if (fd_ < 0 || p.transceiver.mode() != SirTransceiver::Mode::Data) return;
  const std::uint32_t wanted = p.transceiver.speed();
  if (dongle_speed_ != wanted) bring_dongle_to(wanted);
  configure(dongle_speed_ ? dongle_speed_ : wanted, p.format_set ? p.lcr : 0x03);
}

void TtyBridge::bring_dongle_to(std::uint32_t wanted) {
  if (dongle_->control == DongleKind::Control::SpeedOnly || lines_refused_) {
    dongle_speed_ = wanted;  // only the port's speed can follow
    return;
  }
  Steps steps(*this);
  if (dongle_speed_ == 0 && dongle_->power_on) dongle_->power_on(steps);
  const std::uint32_t start = dongle_->reset(steps);
  configure(start, 0x03);
  const std::uint32_t reached = dongle_->set_speed(steps, wanted);
  configure(reached, 0x03);
  if (fd_ < 0) return;
  dongle_speed_ = reached;
  if (reached != wanted && refused_speed_ != wanted) {
    refused_speed_ = wanted;
    tell(std::string(dongle_->name) + " dongle cannot run at " + std::to_string(wanted) + " bit/s; it stays at " +
         std::to_string(reached));
  }
}

// Sets the tty's speed and format, unless it has them already.
bool TtyBridge::configure(std::uint32_t bits_per_second, std::uint8_t lcr) {
  if (fd_ < 0) return false;
  std::uint32_t chosen = 0;
  const speed_t speed = nearest_speed(bits_per_second, &chosen);
  if (host_speed_ == speed && host_lcr_ == lcr) return true;
  termios t{};
  if (tcgetattr(fd_, &t) != 0) {
    lose();
    return false;
  }
  cfmakeraw(&t);
  // Errors are checked and marked in the input (0xFF 0x00 c; a real 0xFF
  // comes doubled), so the UART sees them as framing errors.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | IXANY);
  t.c_iflag |= PARMRK | INPCK;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  t.c_cflag |= kSizes[lcr & 0x03] | CLOCAL | CREAD;
  if (lcr & 0x04) t.c_cflag |= CSTOPB;
  if (lcr & 0x08) {
    t.c_cflag |= PARENB;
    if (!(lcr & 0x10)) t.c_cflag |= PARODD;
    if (lcr & 0x20) t.c_cflag |= CMSPAR;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  wait_for_wire();
  if (fd_ < 0) return false;
  // What was received at the old speed goes; what comes after the change is
  // at the new one and is kept, however soon it comes.
  if (host_speed_ != speed && port_kind_ != TtyCalls::Kind::Pseudo) drop_input();
  if (!calls_->set_attributes(fd_, t)) {
    const int e = errno;
    if (means_gone(e)) lose();
    return false;
  }
  host_speed_ = speed;
  host_bits_per_second_ = chosen;
  host_lcr_ = lcr;
  return true;
}

bool TtyBridge::set_lines(bool dtr, bool rts) {
  if (fd_ < 0 || lines_refused_) return false;
  // What was sent before the change leaves the wire first.
  wait_for_wire();
  if (fd_ < 0) return false;
  if (calls_->set_lines(fd_, dtr, rts)) return true;
  const int e = errno;
  if (means_gone(e)) lose();
  return false;
}

void TtyBridge::write_program_byte(std::uint8_t byte) {
  covered_.clear();
  cover_.pass(byte, covered_);
  if (!covered_.empty()) write_bytes(covered_.data(), covered_.size());
}

void TtyBridge::write_bytes(const std::uint8_t* data, std::size_t size) {
  if (fd_ < 0) return;
  output_.insert(output_.end(), data, data + size);
  flush_output(false);
}

void TtyBridge::flush_output(bool wait) {
  pc::Nanos waited = 0;
  while (!output_.empty() && fd_ >= 0) {
    const ssize_t n = calls_->write(fd_, output_.data(), output_.size());
    if (n > 0) {
      const pc::Nanos now = calls_->now();
      wire_free_at_ = std::max(wire_free_at_, now) + n * character_time(host_bits_per_second_, host_lcr_);
      busy_.moved(machine_.clock.now());
      output_.erase(output_.begin(), output_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return lose();
    if (!wait || waited >= kOutputWait) return;
    calls_->sleep(pc::kMillisecond);
    waited += pc::kMillisecond;
  }
}

void TtyBridge::wait_for_wire() {
  flush_output(true);
  if (fd_ < 0) return;
  calls_->drain(fd_);
  const pc::Nanos until = wire_free_at_ + wire_margin_;
  const pc::Nanos now = calls_->now();
  if (wire_free_at_ > 0 && until > now) calls_->sleep(until - now);
}

void TtyBridge::drop_input() {
  if (fd_ >= 0) {
    read_input();  // what the host holds goes too, up to this moment
    calls_->flush_input(fd_);
  }
  input_.clear();
  decoder_.reset();
}

// ---- the host's side -----------------------------------------------------------

void TtyBridge::read_input() {
  std::uint8_t buffer[256];
  while (fd_ >= 0 && input_.size() < kMaxPendingInput) {
    const ssize_t n = calls_->read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) return lose();
    if (n == 0) {
      if (calls_->hung_up(fd_)) lose();
      return;
    }
    busy_.moved(machine_.clock.now());
    decoder_.decode(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)),
                    [&](TtyCharacter c) { input_.push_back(c); });
  }
}

void TtyBridge::deliver_input() {
  if (active_ < 0) return;
  Port& p = *ports_[static_cast<std::size_t>(active_)];
  pc::SerialPortSide* uart = p.uart();
  while (uart && !input_.empty() && uart->receive_room() > 0) {
    const TtyCharacter c = input_.front();
    input_.pop_front();
    // A frame's end: what the program does after it (its turnaround) counts
    // from the host's present.
    if (c.value == sir::kEof && !c.error) machine_.keep_up();
    if (pass_through()) {
      uart->deliver(c.value, c.error ? pc::kGarbledSpeed : uart->bits_per_second());
    } else {
      p.from_wire(c.value, c.error ? IrMedium::garbled_speed(host_bits_per_second_) : host_bits_per_second_);
    }
  }
}

void TtyBridge::poll() {
  if (in_poll_) return;
  const pc::Nanos now = machine_.clock.now();
  if (last_poll_ >= 0 && now - last_poll_ < kPollInterval) return;
  last_poll_ = now;
  in_poll_ = true;
  if (fd_ < 0) {
    try_reopen();
  } else {
    flush_output(false);
    read_input();
    deliver_input();
  }
  if (const std::string busy = busy_.look(machine_.clock); !busy.empty()) tell(busy);
  in_poll_ = false;
}

}  // namespace line
