// The IR medium shared with another copy of the program over a UNIX socket.
#include "line/peer/peer_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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
// Shorter than one byte's wire time at 115200 bit/s (86805 ns), so the throttle in `poll` holds
// nothing back for as long as a byte.
constexpr pc::Nanos kPollInterval = 50 * pc::kMicrosecond;
constexpr pc::Nanos kRetryInterval = 200 * pc::kMillisecond;
constexpr std::size_t kMaxBuffered = 1 << 20;  // bytes waiting for a stalled peer
// What one poll reads at most: a peer that keeps the socket full cannot hold
// this copy inside one poll.
constexpr std::size_t kMaxReadPerPoll = PeerLink::kMaxInFlight * kRecordSize;
constexpr char kSocketName[] = "vekpaint.ir";

// Both owners start as this user, so a part with nothing to ask about (an empty path, or -1 for no
// connection) passes the comparison in `same_user`.
PeerLink::Owners real_owners(int connected_fd, const std::string& path) {
  PeerLink::Owners owners{::geteuid(), ::geteuid()};
  struct stat st{};
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0) owners.file = st.st_uid;
  ucred cred{};
  socklen_t length = sizeof cred;
  if (connected_fd >= 0 && ::getsockopt(connected_fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0) {
    owners.process = cred.uid;
  }
  return owners;
}

// One probe for the whole process: replacing it affects all links, including those already open.
PeerLink::OwnerProbe owner_probe = real_owners;

// A directory only this user may enter: owned by the user, no permissions
// for group or others, and not a symbolic link.
bool private_directory(const std::string& dir) {
  struct stat st{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating zero must fit too: with the 108 bytes Linux gives `sun_path`, the longest path
  // accepted has 107 characters.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

void PeerLink::set_owner_probe(OwnerProbe probe) { owner_probe = probe ? probe : real_owners; }

std::string PeerLink::default_path(std::string& error) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A runtime directory that is unset, relative or open to others is no error; the temporary
  // directory is tried instead.
  if (runtime && runtime[0] == '/' && private_directory(runtime)) return std::string(runtime) + "/" + kSocketName;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
  const std::string dir = base + "/vekpaint-" + std::to_string(::geteuid());
  // An existing directory is the normal case from the second start on. Whether it is private is
  // tested below, since mkdir tells nothing about one that was already there.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make the socket directory " + dir + ": " + std::strerror(errno);
    return {};
  }
  if (!private_directory(dir)) {
    error = dir + " is not a directory of this user's alone (mode 0700); remove it or give peer:PATH";
    return {};
  }
  return dir + "/" + kSocketName;
}

// Both the socket file and the process behind it must be this user's.
bool PeerLink::same_user(int fd, std::string& error) {
  // With `fd` -1 this judges the socket file alone, before there is a connection. A refusal also
  // sets `other_user_`, which makes `poll` give up instead of trying again.
  const Owners owners = owner_probe(fd, path_);
  if (owners.file == ::geteuid() && owners.process == ::geteuid()) return true;
  other_user_ = true;
  error = "the socket " + path_ + " belongs to another user (uid " +
          std::to_string(owners.file != ::geteuid() ? owners.file : owners.process) + "); refused";
  return false;
}

PeerLink::PeerLink(pc::Machine& machine, IrMedium& medium, std::string path)
    : machine_(machine), medium_(medium), path_(std::move(path)) {
  medium_.join(this);
}

std::unique_ptr<PeerLink> PeerLink::open(pc::Machine& machine, IrMedium& medium, const std::string& path,
                                         std::string& error) {
  std::unique_ptr<PeerLink> link(new PeerLink(machine, medium, path));
  // On failure the destructor runs here, so the half-made link leaves the medium it joined in its
  // constructor.
  if (!link->establish(error)) return nullptr;
  return link;
}

std::unique_ptr<PeerLink> PeerLink::over(pc::Machine& machine, IrMedium& medium, int connected_fd) {
  std::unique_ptr<PeerLink> link(new PeerLink(machine, medium, ""));
  fcntl(connected_fd, F_SETFL, fcntl(connected_fd, F_GETFL) | O_NONBLOCK);
  link->conn_fd_ = connected_fd;
  link->we_listen_ = true;  // nothing to reconnect to
  return link;
}

std::string PeerLink::describe() const {
  const std::string name = path_.empty() ? "peer" : "peer " + path_;
  // `cut_off_` goes first because `give_up` also closes the connection, which would otherwise read
  // as "waiting".
  return name + (cut_off_ ? ", cut off" : connected() ? ", connected" : ", waiting");
}

PeerLink::~PeerLink() {
  // The pending event holds `this`, so it must not outlive the link.
  if (delivery_event_) machine_.scheduler.cancel(delivery_event_);
  medium_.leave(this);
  if (conn_fd_ >= 0) ::close(conn_fd_);
  close_listener();
}

void PeerLink::close_listener() {
  if (listen_fd_ < 0) return;
  ::close(listen_fd_);
  listen_fd_ = -1;
  // Remove the socket only while it is still the one this copy made.
  struct stat st{};
  if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == listen_inode_) {
    ::unlink(path_.c_str());
  }
}

// Connects to a copy that listens at the path, or listens there itself.
bool PeerLink::establish(std::string& error) {
  sockaddr_un addr{};
  if (!make_address(path_, addr)) {
    error = "peer socket path is empty or too long: " + path_;
    return false;
  }
  // Each round tries to connect, then to listen. If two copies start together and both find no
  // socket, one binds and the other gets EADDRINUSE; its second round then connects to the winner.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      if (!same_user(s, error)) {
        ::close(s);
        return false;
      }
      conn_fd_ = s;
      return true;
    }
    // Saved before `close`, which may overwrite errno.
    const int e = errno;
    ::close(s);
    // ENOENT means no file, ECONNREFUSED a file nobody listens at; both leave room to listen here.
    // Anything else, such as a denied permission, ends the attempt.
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
      if (!same_user(-1, error)) return false;  // another user's, even when nobody listens
      ::unlink(path_.c_str());  // left behind by a copy that is gone
    }
    s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
      error = std::string("socket: ") + std::strerror(errno);
      return false;
    }
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 && ::listen(s, 1) == 0) {
      listen_fd_ = s;
      // Stays set when the peer is lost, so this copy keeps accepting at its own socket and `poll`
      // does not try to connect.
      we_listen_ = true;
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

// Nothing is connected or listened for again; the copy goes on alone.
void PeerLink::give_up(const std::string& why) {
  drop_connection();
  close_listener();
  we_listen_ = true;  // never reconnect
  cut_off_ = true;
  // A delivery event may still be scheduled; `deliver_next` finds the queue empty and does
  // nothing.
  arrivals_.clear();
  arrivals_.shrink_to_fit();
  notice_ = why;
  ++notice_serial_;
  std::fprintf(stderr, "vekpaint: %s\n", why.c_str());
}

// Both buffers are emptied because either may end inside a record, and the next connection has to
// start on a record boundary. `arrivals_` is kept: those bytes arrived whole and are still
// delivered at their times.
void PeerLink::drop_connection() {
  if (conn_fd_ >= 0) ::close(conn_fd_);
  conn_fd_ = -1;
  in_.clear();
  out_.clear();
  retry_at_ = machine_.clock.now() + kRetryInterval;
}

void PeerLink::poll() {
  const pc::Nanos now = machine_.clock.now();
  // The transceivers on all ports call this on each pass; calls within the interval return here.
  // -1 marks a link not polled yet.
  if (last_poll_ >= 0 && now - last_poll_ < kPollInterval) return;
  last_poll_ = now;
  if (cut_off_) return;
  // A new peer is accepted only while there is none, so a further copy does not displace the
  // connected one.
  if (conn_fd_ < 0 && listen_fd_ >= 0) {
    const int s = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    std::string refused;
    if (s >= 0 && same_user(s, refused)) {
      conn_fd_ = s;
    } else if (s >= 0) {
      ::close(s);  // another user's process: never beamed to
    }
  }
  if (conn_fd_ < 0 && !we_listen_ && now >= retry_at_) {
    std::string error;
    if (!establish(error)) {
      retry_at_ = now + kRetryInterval;
      // Other failures are tried again after the retry interval; another user's socket ends the
      // attempts for this run.
      if (other_user_) give_up(error);
    }
  }
  if (conn_fd_ < 0) return;
  send_pending();
  receive();
}

void PeerLink::ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (conn_fd_ < 0) return;  // nobody on the other side: the light goes nowhere
  // The whole record is dropped, not part of it, so the stream stays aligned for the reader.
  if (out_.size() + kRecordSize > kMaxBuffered) return;
  out_.push_back(byte);
  // Low byte first: 115200 is 0x1C200 and goes out as 00 C2 01 00.
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(bits_per_second >> (8 * i)));
  send_pending();
}

void PeerLink::send_pending() {
  while (!out_.empty() && conn_fd_ >= 0) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the program. A short send may stop inside a record; the rest stays at the front of `out_`
    // and goes first next time.
    const ssize_t n = ::send(conn_fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      out_.erase(out_.begin(), out_.begin() + n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return;
    } else {
      drop_connection();
    }
  }
}

void PeerLink::receive() {
  std::uint8_t buffer[1024];
  std::size_t taken = 0;
  while (conn_fd_ >= 0 && taken < kMaxReadPerPoll) {
    const ssize_t n = ::recv(conn_fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Zero means the peer closed its end. The loop is left by `break`, so bytes already queued
    // still get scheduled below.
    if (n <= 0) {
      drop_connection();
      break;
    }
    taken += static_cast<std::size_t>(n);
    in_.insert(in_.end(), buffer, buffer + n);
    std::size_t used = 0;
    // Takes whole records and leaves the remainder for the next read: of 12 bytes, 10 are used and
    // 2 stay in `in_`.
    for (; in_.size() - used >= kRecordSize; used += kRecordSize) {
      const std::uint8_t* r = in_.data() + used;
      const std::uint32_t speed = static_cast<std::uint32_t>(r[1]) | static_cast<std::uint32_t>(r[2]) << 8 |
                                  static_cast<std::uint32_t>(r[3]) << 16 | static_cast<std::uint32_t>(r[4]) << 24;
      // Zero must not get through, as `byte_time` divides by the speed. A rejected record is still
      // consumed, which keeps the following ones aligned.
      if (speed == 0 || speed > kMaxSpeed) {
        ++rejected_;
      } else {
        arrivals_.push_back({r[0], speed});
      }
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
    if (arrivals_.size() > kMaxInFlight) {
      give_up("the peer at " + (path_.empty() ? std::string("the socket") : path_) +
              " sends faster than infrared carries; cut off, going on unconnected");
      return;
    }
  }
  schedule_delivery();
}

// Bytes that came in a burst reach this side's medium one wire time apart.
void PeerLink::schedule_delivery() {
  // At most one event is pending; `deliver_next` schedules the one after it.
  if (delivery_event_ || arrivals_.empty()) return;
  // After an idle spell the first byte is due at once. Three bytes arriving together at 115200
  // bit/s are thus due now, 86805 ns later and 173610 ns later.
  const pc::Nanos when =
      std::max(machine_.clock.now(), next_free_ + IrMedium::byte_time(arrivals_.front().bits_per_second));
  delivery_event_ = machine_.scheduler.at(when, [this] { deliver_next(); });
}

void PeerLink::deliver_next() {
  // Cleared first, or `schedule_delivery` would take the event as still pending and the chain
  // would stop.
  delivery_event_ = 0;
  if (arrivals_.empty()) return;
  const Arrival a = arrivals_.front();
  arrivals_.pop_front();
  // Counted from the actual delivery, so a late event pushes the following bytes back rather than
  // bunching them.
  next_free_ = machine_.clock.now();
  // Naming this link as the sender keeps the byte from coming back through `ir_receive` and
  // crossing to the peer again.
  medium_.transmit(this, a.byte, a.bits_per_second);
  schedule_delivery();
}

}  // namespace line
