#pragma once
// One IR medium shared by two copies of the program through a UNIX socket:
// every byte either side's transceivers put on their medium crosses to the
// other with its speed, and arrives there no faster than its wire time.
//
// The first copy to start listens at the socket path, the second connects. A
// listener that loses its peer waits for the next; a connecting copy that
// loses its peer tries again, and listens itself when nobody does.
//
// On the socket each byte is five bytes: the byte, then its speed in bit/s as
// a 32-bit little-endian number.
//
// The other side is not trusted. What it sent waits here only until its wire
// time has passed, and no more than `kMaxInFlight` bytes may wait: a peer
// that sends faster than infrared can carry is cut off, and this copy goes on
// with nothing on the other side. A socket that belongs to another user, or
// a peer process that runs as one, is refused.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "line/ir_medium.h"
#include "line/sir_transceiver.h"
#include "pc/machine.h"

namespace line {

class PeerLink : public IrEndpoint {
 public:
  // Connects to or listens at `path`; nullptr with a message in `error` when
  // neither works (a path that exists and is no socket is never touched).
  static std::unique_ptr<PeerLink> open(pc::Machine& machine, IrMedium& medium, const std::string& path,
                                        std::string& error);
  // Over a socket that is already connected (a socketpair in a test).
  static std::unique_ptr<PeerLink> over(pc::Machine& machine, IrMedium& medium, int connected_fd);
  // The socket path used when none is given: "vekpaint.ir" in the user's
  // runtime directory ($XDG_RUNTIME_DIR), else in a directory of the user's
  // own, mode 0700, that is made in $TMPDIR (or /tmp) as "vekpaint-UID".
  // Empty with a message in `error` when neither can be had safely.
  static std::string default_path(std::string& error);

  // The most bytes of the other side that may wait for their wire time. Two
  // copies turn the line round after every frame, so what one can have in
  // flight is a frame (at most 2 x 128 escaped bytes, its flags and BOFs) or
  // the seven frames of a discovery, some 300 bytes. The bound is one second
  // of the line at 115200 bit/s, 11520 bytes: forty such bursts, or a copy
  // that did not get the processor for a whole second, and 92 KiB of memory.
  static constexpr std::size_t kMaxInFlight = 11520;

  // Who is behind a connection: the owner of the socket file and the user the
  // process at the other end runs as (SO_PEERCRED). Tests replace the probe to
  // play another user's socket; `nullptr` puts the real one back.
  struct Owners {
    uid_t file;
    uid_t process;
  };
  using OwnerProbe = Owners (*)(int connected_fd, const std::string& path);
  static void set_owner_probe(OwnerProbe probe);
  ~PeerLink() override;
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Accepts, reconnects, sends what waits and takes what came; the devices on
  // the serial ports call it on every pass.
  void poll();
  // IrEndpoint: a byte from this side's medium goes to the other side.
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override;

  bool connected() const { return conn_fd_ >= 0; }
  bool listening() const { return listen_fd_ >= 0; }
  // Records from the other side that were not bytes at a usable speed.
  std::uint64_t rejected() const { return rejected_; }
  // True once a peer sent faster than the line carries; nothing is connected
  // or listened for again in this run.
  bool cut_off() const { return cut_off_; }
  // What the line is, for the window title: "peer PATH, connected", "peer
  // PATH, waiting" (for the other copy) or "peer PATH, cut off".
  std::string describe() const;
  // The latest notice for the user, and a count that grows with each one.
  const std::string& notice() const { return notice_; }
  unsigned notice_serial() const { return notice_serial_; }

 private:
  struct Arrival {
    std::uint8_t byte;
    std::uint32_t bits_per_second;
  };
  PeerLink(pc::Machine& machine, IrMedium& medium, std::string path);
  bool establish(std::string& error);
  bool same_user(int fd, std::string& error);
  void drop_connection();
  void close_listener();
  void give_up(const std::string& why);
  void send_pending();
  void receive();
  void schedule_delivery();
  void deliver_next();

  pc::Machine& machine_;
  IrMedium& medium_;
  std::string path_;
  int listen_fd_ = -1;
  int conn_fd_ = -1;
  bool we_listen_ = false;
  unsigned long listen_inode_ = 0;
  std::vector<std::uint8_t> out_;
  std::vector<std::uint8_t> in_;  // a partial record
  std::deque<Arrival> arrivals_;
  pc::Nanos next_free_ = 0;       // the earliest a next byte can have fully arrived
  pc::Scheduler::EventId delivery_event_ = 0;
  pc::Nanos last_poll_ = -1;
  pc::Nanos retry_at_ = 0;
  std::uint64_t rejected_ = 0;
  bool cut_off_ = false;
  bool other_user_ = false;  // the path led to another user's socket
  std::string notice_;
  unsigned notice_serial_ = 0;
};

// A transceiver on a medium that reaches another copy of the program: it lets
// the link move bytes on every pass through the PC layer.
class PeerTransceiver : public SirTransceiver {
 public:
  PeerTransceiver(pc::Machine& machine, IrMedium& medium, PeerLink& link)
      : SirTransceiver(machine, medium), link_(link) {}
  void poll() override { link_.poll(); }
  bool needs_real_time() const override { return true; }

 private:
  PeerLink& link_;
};

}  // namespace line
