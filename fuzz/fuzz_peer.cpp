// Whatever another process writes into the peer socket: the record reader
// never reads outside its buffers, never keeps more than the bound of bytes
// waiting for their wire time, and cuts off a peer that sends more. The
// first input byte says how often the rest is sent (1..64 times), so inputs
// reach both sides of the bound.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "line/ir_medium.h"
#include "line/peer/peer_link.h"
#include "pc/machine.h"

namespace {

class Counter : public line::IrEndpoint {
 public:
  void ir_receive(std::uint8_t, std::uint32_t bits_per_second) override {
    if (bits_per_second == 0) std::abort();
    ++heard;
  }
  std::size_t heard = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.serial_ports = 0;
  config.virtual_limit = 1LL << 62;
  pc::Machine m(config);
  line::IrMedium medium;
  Counter heard;
  medium.join(&heard);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  {
    auto link = line::PeerLink::over(m, medium, fds[0]);
    const int repeats = 1 + (data[0] & 63);
    std::size_t sent = 0;
    const std::size_t total = static_cast<std::size_t>(repeats) * (size - 1);
    while (sent < total && !link->cut_off()) {
      const std::size_t at = sent % (size - 1);
      const ssize_t n = send(fds[1], data + 1 + at, size - 1 - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
      // Machine time between the pieces, at least the link's poll interval
      // (the program's clock always moves on): deliveries happen too.
      m.wait_until(m.clock.now() + (50 + static_cast<pc::Nanos>(data[sent % size])) * pc::kMicrosecond);
      link->poll();
    }
    for (int i = 0; i < 4; ++i) {
      m.wait_until(m.clock.now() + pc::kMillisecond);
      link->poll();
    }
    // What reached the medium never exceeds what was sent, and what waits
    // never the bound.
    if (heard.heard > total / 5) std::abort();
    if (link->cut_off() && link->connected()) std::abort();
  }
  close(fds[1]);
  medium.leave(&heard);
  return 0;
}
