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

 private:
  struct Arrival {
    std::uint8_t byte;
    std::uint32_t bits_per_second;
  };
  PeerLink(pc::Machine& machine, IrMedium& medium, std::string path);
  bool establish(std::string& error);
  void drop_connection();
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
