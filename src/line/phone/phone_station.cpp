// The simulated phone in a process of its own (see phone_station.h).
#include "line/phone/phone_station.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "line/tty_port.h"

namespace line {

namespace {

// While the program has its side of the pseudo terminal closed, the station
// looks again this often.
constexpr pc::Nanos kAbsentLook = 10 * pc::kMillisecond;
// How long after it saw the program's side change speed the station takes
// the bytes it reads for bytes at either speed (see input_speed).
constexpr pc::Nanos kSpeedChangeDoubt = 3 * pc::kMillisecond;
// A wake this much after its time is told in the log.
constexpr pc::Nanos kLate = 2 * pc::kMillisecond;

struct Speed {
  speed_t code;
  std::uint32_t bits_per_second;
};
// The speeds of an IrDA SIR link.
constexpr Speed kSpeeds[] = {{B2400, 2400},   {B9600, 9600},   {B19200, 19200},
                             {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};

speed_t speed_code(std::uint32_t bits_per_second) {
  for (const Speed& s : kSpeeds)
    if (s.bits_per_second == bits_per_second) return s.code;
  return B9600;
}

std::uint32_t speed_value(speed_t code) {
  for (const Speed& s : kSpeeds)
    if (s.code == code) return s.bits_per_second;
  return 0;  // a speed no SIR light runs at
}

// Raw 8N1 at `bits_per_second`; `marked`: characters received with an error
// come marked (0xFF 0x00 c) so they can reach the phone as garbled light.
void make_raw(termios& t, std::uint32_t bits_per_second, bool marked) {
  cfmakeraw(&t);
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF | IXANY);
  if (marked) t.c_iflag |= PARMRK | INPCK;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed_code(bits_per_second));
  cfsetospeed(&t, speed_code(bits_per_second));
}

std::string time_text(pc::Nanos t) {
  char text[32];
  std::snprintf(text, sizeof text, "@%.3f ms", static_cast<double>(t) / 1e6);
  return text;
}

int open_pty(std::string& path, termios& original, std::string& error) {
  const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128] = {};
  if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0 ||
      tcgetattr(fd, &original) != 0) {
    error = std::string("cannot make a pseudo terminal: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  termios t = original;
  make_raw(t, 9600, false);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = std::string("cannot set up the pseudo terminal: ") + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  path = name;
  return fd;
}

int open_port(const std::string& path, termios& original, std::string& error) {
  const int fd = open_tty(path, original, error);
  if (fd < 0) return -1;
  termios t = original;
  make_raw(t, 9600, true);
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    error = path + ": cannot set the port's speed: " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // DTR and RTS on, so a dongle that takes its power from them has it.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ioctl(fd, TIOCMSET, &lines);
  tcflush(fd, TCIOFLUSH);
  return fd;
}

pc::MachineConfig station_machine() {
  pc::MachineConfig config;
  config.time = pc::TimeMode::Real;
  config.serial_ports = 0;
  config.echo_text_mode = false;
  config.mouse_installed = false;
  return config;
}

}  // namespace

std::unique_ptr<PhoneStation> PhoneStation::open(const StationSettings& settings, std::string& error) {
  const std::optional<PhoneModel> model = phone_model(settings.model);
  if (!model) {
    error = "unknown phone model \"" + settings.model + "\" (6110, 6150, 8810, 8210 or 8850)";
    return nullptr;
  }
  std::optional<PhoneOptions> options;
  if (!settings.options.empty()) {
    options = parse_phone_options(settings.options, error);
    if (!options) return nullptr;
  }
  termios original{};
  std::string path = settings.tty;
  const bool pty = settings.tty.empty();
  const int fd = pty ? open_pty(path, original, error) : open_port(path, original, error);
  if (fd < 0) return nullptr;
  std::unique_ptr<PhoneStation> station(new PhoneStation(fd, pty, path, original));
  station->log_ = settings.log;
  station->phone_ = std::make_unique<SimPhone>(station->machine_, station->medium_, *model);
  station->phone_->set_log_sink(settings.log);
  station->medium_.join(station.get());
  station->say(std::string("the phone waits on ") + (pty ? "the pseudo terminal " : "") + path);
  if (options) station->phone_->configure(*options);
  return station;
}

PhoneStation::PhoneStation(int fd, bool pty, std::string path, const termios& original)
    : machine_(station_machine()), fd_(fd), pty_(pty), path_(std::move(path)), original_(original) {}

PhoneStation::~PhoneStation() {
  medium_.leave(this);
  phone_.reset();
  if (!pty_ && !gone_) {
    tcdrain(fd_);
    tcsetattr(fd_, TCSANOW, &original_);
  }
  ::close(fd_);
}

// The station's own lines go where the phone's go, in the order they happen.
void PhoneStation::say(const std::string& text) {
  if (log_) log_("station " + time_text(now()) + " " + text);
}

int PhoneStation::exchanges_done() const {
  return phone_->exchanges() - (phone_->state() == PhoneState::Idle ? 0 : 1);
}

void PhoneStation::catch_up() {
  machine_.clock.advance_to(machine_.clock.host_now());
  machine_.scheduler.run_due(machine_.clock.now());
}

bool PhoneStation::step(pc::Nanos max_wait, std::span<pollfd> watch) {
  catch_up();
  pc::Nanos wait = std::max<pc::Nanos>(max_wait, 0);
  if (const auto next = machine_.scheduler.next_time()) wait = std::clamp<pc::Nanos>(*next - now(), 0, wait);
  // The program's side of a pseudo terminal that is closed makes the line
  // report a hang-up without end; it is looked at again now and then instead.
  const bool watch_line = !gone_ && (!pty_ || program_present_);
  if (pty_ && !program_present_) wait = std::min(wait, kAbsentLook);
  std::vector<pollfd> fds;
  if (watch_line) fds.push_back({fd_, POLLIN, 0});
  fds.insert(fds.end(), watch.begin(), watch.end());
  const timespec timeout{static_cast<time_t>(wait / pc::kSecond), static_cast<long>(wait % pc::kSecond)};
  const pc::Nanos wake_at = now() + wait;
  const int ready = ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
  const std::size_t first_watch = watch_line ? 1 : 0;
  for (std::size_t i = 0; i < watch.size(); ++i) watch[i].revents = ready > 0 ? fds[first_watch + i].revents : 0;
  // What came while the station waited is heard before the timers that fell
  // due meanwhile run: a station the host woke late still hears an answer
  // that came in time.
  machine_.clock.advance_to(machine_.clock.host_now());
  if (ready == 0 && now() - wake_at > kLate)
    say("the station woke " + std::to_string((now() - wake_at) / pc::kMicrosecond) +
        " us late: the host is busy");
  if (pty_) {
    watch_hangup();
    if (program_present_) input_speed();  // a change is seen as soon as the station wakes
  }
  if (watch_line && ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) read_line();
  catch_up();
  if (!pty_) follow_phone_speed();
  return !gone_;
}

void PhoneStation::watch_hangup() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) < 0) return;
  const bool present = !(p.revents & POLLHUP);
  if (present == program_present_) return;
  if (!present) read_line();  // what the program wrote before it closed
  program_present_ = present;
  say(present ? "line opened" : "line closed");
}

// The bytes the program wrote came at the speed its side is set to. Its
// side changes speed right after the last byte at the old speed has left;
// bytes read just after a change may still be from before it, so for a
// moment after the station sees a change they count as the phone's speed.
std::uint32_t PhoneStation::input_speed() {
  const std::uint32_t speed = program_speed();
  if (speed != seen_speed_) {
    seen_speed_ = speed;
    speed_seen_at_ = now();
  }
  if (now() - speed_seen_at_ < kSpeedChangeDoubt) return phone_->speed();
  return speed ? speed : IrMedium::garbled_speed(phone_->speed());
}

std::uint32_t PhoneStation::program_speed() {
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return 0;
  return speed_value(cfgetospeed(&t));
}

void PhoneStation::read_line() {
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !pty_) {
        gone_ = true;
        say(path_ + " is gone: " + std::strerror(errno));
      }
      return;
    }
    const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
    skipped_.clear();
    if (pty_) {
      const std::uint32_t speed = input_speed();
      for (std::uint8_t b : bytes) to_phone(b, speed);
    } else {
      decoder_.decode(bytes, [this](TtyCharacter c) {
        to_phone(c.value, c.error ? IrMedium::garbled_speed(port_speed_) : port_speed_);
      });
    }
    if (!skipped_.empty()) say("skipped between frames (a dongle's control bytes): " + phone::hex(skipped_));
  }
}

// Light is frames: from a BOF to the EOF. A byte between frames other than a
// BOF is a dongle's control byte that the line carried (a Tekram's speed
// byte after the UA, a register write), which a dongle never sends as light.
void PhoneStation::to_phone(std::uint8_t byte, std::uint32_t bits_per_second) {
  constexpr std::uint8_t kBof = 0xC0, kEof = 0xC1;
  if (!in_frame_ && byte != kBof) {
    if (skipped_.size() < 16) skipped_.push_back(byte);
    return;
  }
  in_frame_ = byte != kEof;
  medium_.transmit(this, byte, bits_per_second);
}

void PhoneStation::ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (gone_) return;
  if (pty_) {
    if (!program_present_) return;  // nobody there to see it
    const std::uint32_t listening = program_speed();
    if (listening != bits_per_second) {
      // The program's side runs at another speed: the light reaches it as
      // nothing it can read.
      if (!losing_)
        say("light at " + std::to_string(bits_per_second) + " bit/s reaches the program's side at " +
            std::to_string(listening) + " bit/s: lost");
      losing_ = true;
      ++lost_to_speed_;
      return;
    }
    losing_ = false;
  } else if (bits_per_second != port_speed_ && !set_speed(bits_per_second)) {
    return;
  }
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1 || (n < 0 && errno != EINTR)) return;
  }
}

void PhoneStation::follow_phone_speed() {
  if (gone_ || phone_->speed() == port_speed_) return;
  set_speed(phone_->speed());
}

bool PhoneStation::set_speed(std::uint32_t bits_per_second) {
  termios t{};
  if (tcgetattr(fd_, &t) != 0) {
    gone_ = true;
    say(path_ + " is gone: " + std::strerror(errno));
    return false;
  }
  make_raw(t, bits_per_second, true);
  // What the phone sent at the old speed leaves first.
  if (tcsetattr(fd_, TCSADRAIN, &t) != 0) {
    say("cannot set " + path_ + " to " + std::to_string(bits_per_second) + " bit/s: " + std::strerror(errno));
    return false;
  }
  port_speed_ = bits_per_second;
  decoder_.reset();
  return true;
}

}  // namespace line
