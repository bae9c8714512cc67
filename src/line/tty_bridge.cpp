// The host serial port bridge.
#include "line/tty_bridge.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace line {

namespace {

// Looks at the tty at most this often (machine time); at 115200 bit/s the
// receive FIFO holds about 1.4 ms of bytes.
constexpr pc::Nanos kPollInterval = 50 * pc::kMicrosecond;
// Bytes read from the tty that may wait for the UART; more are dropped.
constexpr std::size_t kMaxPendingInput = 65536;
// How long a change of lines or speed waits for output to get out.
constexpr int kOutputWaitMs = 1000;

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

class TiocmsetLines : public TtyModemLines {
 public:
  // TIOCMSET replaces the output lines as a set, so a line left out of `bits` is turned off; both
  // must be given on each call.
  bool set(int fd, bool dtr, bool rts) override {
    int bits = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    return ioctl(fd, TIOCMSET, &bits) == 0;
  }
};

}  // namespace

std::unique_ptr<TtyModemLines> make_tiocmset_lines() { return std::make_unique<TiocmsetLines>(); }

// Nearest by ratio, not by difference, hence the logarithms. 14400 lies 4800 from both 9600 and
// 19200, but the ratios are 1.5 and 1.33, so 19200 is chosen. Zero is raised to 1, as it has no
// logarithm, and ends at 50; a speed above the table gets 115200.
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

// ---- opening and closing ---------------------------------------------------------

std::unique_ptr<TtyBridge> TtyBridge::open(pc::Machine& machine, const std::string& path,
                                           std::unique_ptr<TtyModemLines> lines, std::string& error) {
  // O_NONBLOCK keeps the open from waiting for a carrier, and makes later reads and writes return
  // EAGAIN instead of stopping the machine.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Kept at once, since building the message may change errno.
    const int e = errno;
    error = "cannot open " + path + ": " + std::strerror(e);
    if (e == EACCES) error += " (is the user in the group that owns it, e.g. dialout?)";
    return nullptr;
  }
  termios original{};
  if (!isatty(fd) || tcgetattr(fd, &original) != 0) {
    error = path + " is not a serial port";
    ::close(fd);
    return nullptr;
  }
  if (!lines) lines = make_tiocmset_lines();
  // The bridge owns the descriptor from here on: the error return below closes it through the
  // destructor.
  std::unique_ptr<TtyBridge> bridge(new TtyBridge(machine, fd, original, std::move(lines)));
  // Only a carrier of the default format (9600, LCR 0x03); it is not one of ports_, and no port is
  // active yet.
  Port idle(*bridge, -1);
  bridge->apply_format(idle);
  if (!bridge->failure_.empty()) {
    error = path + ": " + bridge->failure_;
    return nullptr;
  }
  bridge->lines_->set(fd, false, false);
  tcflush(fd, TCIOFLUSH);
  return bridge;
}

TtyBridge::TtyBridge(pc::Machine& machine, int fd, const termios& original, std::unique_ptr<TtyModemLines> lines)
    : machine_(machine), fd_(fd), original_(original), lines_(std::move(lines)) {
  for (int i = 0; i < 4; ++i) ports_[i] = std::make_unique<Port>(*this, i);
}

// After a failure the tty is only closed. Otherwise queued output goes out first, while the lines
// are still up and the speed is still the program's.
TtyBridge::~TtyBridge() {
  if (failure_.empty()) {
    flush_output(true);
    tcdrain(fd_);
    lines_->set(fd_, false, false);
    tcsetattr(fd_, TCSANOW, &original_);
  }
  ::close(fd_);
}

// The index wraps modulo 4, so 4 gives port 0.
pc::SerialDevice& TtyBridge::port(int com_index) { return *ports_[static_cast<std::size_t>(com_index & 3)]; }

// Keeps the first failure only. It reads errno, so call it straight after the call that failed.
void TtyBridge::fail(const char* what) {
  if (failure_.empty()) failure_ = std::string(what) + ": " + std::strerror(errno);
}

// ---- the program's side --------------------------------------------------------

void TtyBridge::Port::transmitted(std::uint8_t byte, std::uint32_t) {
  if (bridge_.active_ == index_) bridge_.write_byte(byte);
}

// Dropping both lines does not give up the host port; it stays with this port until another raises
// one. activate() comes first, so the port's format is set before its lines.
void TtyBridge::Port::modem_control(bool new_dtr, bool new_rts) {
  dtr = new_dtr;
  rts = new_rts;
  if (dtr || rts) bridge_.activate(index_);
  if (bridge_.active_ == index_) bridge_.apply_lines(*this);
}

// Kept even while another port is active; activate() applies it later.
void TtyBridge::Port::line_format(std::uint32_t new_bits_per_second, std::uint8_t new_lcr) {
  bits_per_second = new_bits_per_second;
  lcr = new_lcr;
  if (bridge_.active_ == index_) bridge_.apply_format(*this);
}

void TtyBridge::activate(int index) {
  if (active_ == index) return;
  active_ = index;
  input_.clear();  // what came for the previous port is not this one's
  apply_format(*ports_[static_cast<std::size_t>(index)]);
}

void TtyBridge::apply_format(const Port& p) {
  if (!failure_.empty()) return;
  const speed_t speed = nearest_speed(p.bits_per_second);
  // host_lcr_ starts at -1, which no LCR equals, so the first call gets through to the tty.
  if (host_speed_ == speed && host_lcr_ == p.lcr) return;  // already so
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return fail("tcgetattr");
  cfmakeraw(&t);
  // Errors are marked in the input (0xFF 0x00 c; a real 0xFF comes doubled).
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | IGNPAR | INPCK | ISTRIP | IXON | IXOFF | IXANY);
  t.c_iflag |= PARMRK;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  static constexpr tcflag_t kSizes[4] = {CS5, CS6, CS7, CS8};
  // LCR 0x03 gives 8 bits without parity, 0x1B adds even parity, 0x0B odd. With 0x20 also set the
  // parity bit is fixed: 0x2B sends it as 1, 0x3B as 0.
  t.c_cflag |= kSizes[p.lcr & 0x03] | CLOCAL | CREAD;
  if (p.lcr & 0x04) t.c_cflag |= CSTOPB;
  if (p.lcr & 0x08) {
    t.c_cflag |= PARENB;
    t.c_iflag |= INPCK;
    if (!(p.lcr & 0x10)) t.c_cflag |= PARODD;
    if (p.lcr & 0x20) t.c_cflag |= CMSPAR;
  }
  // With VMIN and VTIME both 0 a read does not wait for bytes.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  // Empties output_ into the tty; TCSADRAIN then waits for what the tty itself holds, so earlier
  // bytes leave at the old speed.
  flush_output(true);
  if (tcsetattr(fd_, TCSADRAIN, &t) != 0) return fail("tcsetattr");
  host_speed_ = speed;
  host_lcr_ = p.lcr;
}

void TtyBridge::apply_lines(const Port& p) {
  if (!failure_.empty()) return;
  // What the UART sent before the change leaves the host's port first.
  flush_output(true);
  // flush_output() only hands the bytes to the kernel; this waits until they are sent.
  tcdrain(fd_);
  lines_->set(fd_, p.dtr, p.rts);
}

// Queued behind earlier bytes to keep the order; what the tty does not take now, poll() tries
// again.
void TtyBridge::write_byte(std::uint8_t byte) {
  if (!failure_.empty()) return;
  output_.push_back(byte);
  flush_output(false);
}

// Writes output_ until it is empty, the tty fails or, without `wait`, the tty is full. With `wait`
// it gives up after 100 waits of 10 ms, and what is left stays queued.
void TtyBridge::flush_output(bool wait) {
  int waited_ms = 0;
  while (!output_.empty() && failure_.empty()) {
    const ssize_t n = ::write(fd_, output_.data(), output_.size());
    if (n > 0) {
      output_.erase(output_.begin(), output_.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail("write");
    if (!wait || waited_ms >= kOutputWaitMs) return;
    pollfd pfd{fd_, POLLOUT, 0};
    ::poll(&pfd, 1, 10);
    waited_ms += 10;
  }
}

// ---- the host's side -----------------------------------------------------------

void TtyBridge::read_input() {
  std::uint8_t buffer[256];
  // A full queue stops the reading, and further bytes stay with the tty. The size is checked
  // before each read, so the last one may overshoot: 65535 waiting plus 256 read makes 65791.
  while (input_.size() < kMaxPendingInput) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0) return fail("read");
    if (n == 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      const std::uint8_t b = buffer[i];
      // mark_state_ outlives the call, so a mark split between two reads is still decoded. 0xFF
      // 0x00 0x41 gives 0x41 with its error flag set.
      switch (mark_state_) {
        case 0:
          if (b == 0xFF) {
            mark_state_ = 1;
          } else {
            input_.push_back({b, false});
          }
          break;
        case 1:
          mark_state_ = b == 0x00 ? 2 : 0;
          if (b != 0x00) input_.push_back({b, false});  // 0xFF 0xFF is a real 0xFF
          break;
        default:
          mark_state_ = 0;
          input_.push_back({b, true});  // received with an error
          break;
      }
    }
  }
}

void TtyBridge::poll() {
  // in_poll_ stops a nested call, should delivering a byte lead back to a port's poll().
  if (in_poll_ || !failure_.empty()) return;
  const pc::Nanos now = machine_.clock.now();
  // last_poll_ is -1 until the first pass, which therefore is not held back.
  if (last_poll_ >= 0 && now - last_poll_ < kPollInterval) return;
  last_poll_ = now;
  in_poll_ = true;
  flush_output(false);
  read_input();
  // With no active port the bytes wait in input_, and activate() then discards them.
  if (active_ >= 0) {
    pc::SerialPortSide* uart = ports_[static_cast<std::size_t>(active_)]->uart();
    // The room is asked for again before each byte, since each delivery may use it up; the rest
    // waits for a later pass.
    while (uart && !input_.empty() && uart->receive_room() > 0) {
      const Received r = input_.front();
      input_.pop_front();
      // The speed argument carries the error: a marked character is delivered at kGarbledSpeed
      // instead of the UART's own speed.
      uart->deliver(r.value, r.error ? pc::kGarbledSpeed : uart->bits_per_second());
    }
  }
  in_poll_ = false;
}

}  // namespace line
