// The IR medium shared with another copy of the program over a UNIX socket.
#include "line/peer_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace line {

namespace {

constexpr std::size_t kRecordSize = 5;
constexpr std::uint32_t kMaxSpeed = 4'000'000;  // beyond any SIR or FIR speed
// poll() returns at once when less than this has passed since its last run, so frequent callers
// don't cost a set of system calls each time.
constexpr pc::Nanos kPollInterval = 50 * pc::kMicrosecond;
constexpr pc::Nanos kRetryInterval = 200 * pc::kMillisecond;
// Room for 209,715 whole records of five bytes; ir_receive() drops a whole record when the next
// would not fit, so the stream stays aligned.
constexpr std::size_t kMaxBuffered = 1 << 20;  // bytes waiting for a stalled peer

// False when the path is empty or leaves no room for its terminating zero, which is copied along
// with it.
bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

PeerLink::PeerLink(pc::Machine& machine, IrMedium& medium, std::string path)
    : machine_(machine), medium_(medium), path_(std::move(path)) {
  medium_.join(this);
}

std::unique_ptr<PeerLink> PeerLink::open(pc::Machine& machine, IrMedium& medium, const std::string& path,
                                         std::string& error) {
  // The constructor has already joined the medium, so on failure the destructor run by this
  // pointer takes the link out again.
  std::unique_ptr<PeerLink> link(new PeerLink(machine, medium, path));
  if (!link->establish(error)) return nullptr;
  return link;
}

std::unique_ptr<PeerLink> PeerLink::over(pc::Machine& machine, IrMedium& medium, int connected_fd) {
  // From here the link owns the descriptor and closes it when the connection drops or the link is
  // destroyed.
  std::unique_ptr<PeerLink> link(new PeerLink(machine, medium, ""));
  fcntl(connected_fd, F_SETFL, fcntl(connected_fd, F_GETFL) | O_NONBLOCK);
  link->conn_fd_ = connected_fd;
  // poll() reconnects only while this is false. With listen_fd_ still -1 it accepts nothing
  // either, so a lost connection stays lost.
  link->we_listen_ = true;  // nothing to reconnect to
  return link;
}

PeerLink::~PeerLink() {
  // The scheduled callback holds `this`, so it must not outlive the link.
  if (delivery_event_) machine_.scheduler.cancel(delivery_event_);
  medium_.leave(this);
  if (conn_fd_ >= 0) ::close(conn_fd_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    // Remove the socket only while it is still the one this copy made.
    struct stat st{};
    if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == listen_inode_) {
      ::unlink(path_.c_str());
    }
  }
}

// Connects to a copy that listens at the path, or listens there itself.
bool PeerLink::establish(std::string& error) {
  sockaddr_un addr{};
  if (!make_address(path_, addr)) {
    error = "peer socket path is empty or too long: " + path_;
    return false;
  }
  // A second round is reached only when bind or listen reports EADDRINUSE; the connect at its
  // start then finds the copy that won.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      conn_fd_ = s;
      return true;
    }
    // Saved before close(), which may overwrite errno.
    const int e = errno;
    ::close(s);
    // ENOENT means no file is there, ECONNREFUSED a socket file with no listener. Only these two
    // lead on to listening; any other error ends the attempt.
    if (e != ENOENT && e != ECONNREFUSED) {
      error = "cannot connect to " + path_ + ": " + std::strerror(e);
      return false;
    }
    struct stat st{};
    if (lstat(path_.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) {
        error = path_ + " exists and is not a socket";
        return false;
      }
      ::unlink(path_.c_str());  // left behind by a copy that is gone
    }
    s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 1) == 0) {
      listen_fd_ = s;
      we_listen_ = true;
      // The destructor compares this inode with the one at the path before it removes the file.
      if (lstat(path_.c_str(), &st) == 0) listen_inode_ = st.st_ino;
      return true;
    }
    const int bind_error = errno;
    ::close(s);
    if (bind_error != EADDRINUSE) {
      error = "cannot listen at " + path_ + ": " + std::strerror(bind_error);
      return false;
    }
    // The other copy started listening at the same moment: connect to it.
  }
  error = "cannot connect to or listen at " + path_;
  return false;
}

// Both buffers may hold part of a record, and a new connection starts on a record boundary: three
// stale bytes would shift every record after them. Complete records in arrivals_ stay and are
// still delivered.
void PeerLink::drop_connection() {
  if (conn_fd_ >= 0) ::close(conn_fd_);
  conn_fd_ = -1;
  in_.clear();
  out_.clear();
  retry_at_ = machine_.clock.now() + kRetryInterval;
}

void PeerLink::poll() {
  const pc::Nanos now = machine_.clock.now();
  if (last_poll_ >= 0 && now - last_poll_ < kPollInterval) return;
  last_poll_ = now;
  // One peer at a time: nobody is accepted while a connection is open.
  if (conn_fd_ < 0 && listen_fd_ >= 0) {
    const int s = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s >= 0) conn_fd_ = s;
  }
  // establish() may end up listening instead of connecting; it then sets we_listen_, and this
  // branch is not taken again.
  if (conn_fd_ < 0 && !we_listen_ && now >= retry_at_) {
    std::string ignored;
    if (!establish(ignored)) retry_at_ = now + kRetryInterval;
  }
  if (conn_fd_ < 0) return;
  send_pending();
  receive();
}

void PeerLink::ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (conn_fd_ < 0) return;  // nobody on the other side: the light goes nowhere
  if (out_.size() + kRecordSize > kMaxBuffered) return;
  out_.push_back(byte);
  // Low byte first: 9600 is 0x2580 and goes out as 80 25 00 00.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(bits_per_second >> (8 * i)));
  send_pending();
}

void PeerLink::send_pending() {
  while (!out_.empty() && conn_fd_ >= 0) {
    const ssize_t n = ::send(conn_fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      // A short send may stop inside a record; the rest stays at the front and goes first next
      // time.
      out_.erase(out_.begin(), out_.begin() + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      // MSG_NOSIGNAL turns a vanished peer into an error here instead of a SIGPIPE. Dropping the
      // connection also ends the loop.
      drop_connection();
    }
  }
}

void PeerLink::receive() {
  std::uint8_t buffer[1024];
  while (conn_fd_ >= 0) {
    const ssize_t n = ::recv(conn_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Zero means that the peer closed its end.
    if (n <= 0) {
      drop_connection();
      break;
    }
    in_.insert(in_.end(), buffer, buffer + n);
    std::size_t used = 0;
    // Takes whole records only: of 12 bytes, 10 make two records and 2 wait in in_ for the next
    // read.
    for (; in_.size() - used >= kRecordSize; used += kRecordSize) {
      const std::uint8_t* r = in_.data() + used;
      const std::uint32_t speed = static_cast<std::uint32_t>(r[1]) | static_cast<std::uint32_t>(r[2]) << 8 |
                                  static_cast<std::uint32_t>(r[3]) << 16 | static_cast<std::uint32_t>(r[4]) << 24;
      // The speed sets the wire time in schedule_delivery(), so a record outside the range is
      // counted and skipped; the ones after it still line up.
      if (speed == 0 || speed > kMaxSpeed) {
        ++rejected_;
      } else {
        arrivals_.push_back({r[0], speed});
      }
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
  }
  schedule_delivery();
}

// Bytes that came in a burst reach this side's medium one wire time apart.
void PeerLink::schedule_delivery() {
  // At most one delivery is pending, and an id of 0 means none; deliver_next() arms the one after
  // it.
  if (delivery_event_ || arrivals_.empty()) return;
  // After a long enough pause the first byte is due now. With a wire time of T, a burst of three
  // then arrives at now, now + T and now + 2T.
  const pc::Nanos when =
      std::max(machine_.clock.now(), next_free_ + IrMedium::byte_time(arrivals_.front().bits_per_second));
  delivery_event_ = machine_.scheduler.at(when, [this] { deliver_next(); });
}

void PeerLink::deliver_next() {
  // Cleared first, or the schedule_delivery() call at the end would see a pending event and the
  // queue would stall.
  delivery_event_ = 0;
  if (arrivals_.empty()) return;
  const Arrival a = arrivals_.front();
  arrivals_.pop_front();
  next_free_ = machine_.clock.now();
  medium_.transmit(this, a.byte, a.bits_per_second);
  schedule_delivery();
}

}  // namespace line
