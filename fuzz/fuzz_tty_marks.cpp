// Arbitrary input from the host's tty, error-marked as PARMRK marks it, through
// the bridge's decoder and on into the UART: the decoder gives the same
// characters however read() cuts the input, it never makes more characters
// than bytes, a character is an error only after a 0xFF 0x00 mark, marking
// the decoded characters again and decoding gives them back, and the UART
// receives exactly the decoded characters, errors as framing errors.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "line/serial/tty_bridge.h"
#include "line/tty_input.h"
#include "pc/machine.h"
#include "pc/services.h"

namespace {

using Chars = std::vector<line::TtyCharacter>;

Chars decode(std::span<const std::uint8_t> bytes, std::size_t cut) {
  line::ParmrkDecoder decoder;
  Chars out;
  auto keep = [&](line::TtyCharacter c) { out.push_back(c); };
  decoder.decode(bytes.first(std::min(cut, bytes.size())), keep);
  if (cut < bytes.size()) decoder.decode(bytes.subspan(cut), keep);
  return out;
}

bool same(const Chars& a, const Chars& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].value != b[i].value || a[i].error != b[i].error) return false;
  return true;
}

// The bridge's tty, reading the current input in pieces.
class FuzzTty : public line::TtyCalls {
 public:
  ssize_t read(int, std::uint8_t* data, std::size_t size) override {
    const std::size_t n = std::min({size, piece, input.size() - at});
    for (std::size_t i = 0; i < n; ++i) data[i] = input[at + i];
    at += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(int, const std::uint8_t*, std::size_t size) override { return static_cast<ssize_t>(size); }
  bool hung_up(int) override { return false; }
  bool set_lines(int, bool, bool) override { return true; }
  bool set_attributes(int, const termios&) override { return true; }
  void drain(int) override {}
  void flush_input(int) override {}
  void sleep(pc::Nanos) override {}
  std::vector<std::uint8_t> input;
  std::size_t at = 0, piece = 1;
};

struct Rig {
  Rig() {
    pc::MachineConfig config;
    config.echo_text_mode = false;
    config.virtual_limit = 1LL << 62;
    machine = new pc::Machine(config);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    line::TtyBridge::Settings settings;
    settings.path = ptsname(master);
    auto calls = std::make_unique<FuzzTty>();
    tty = calls.get();
    settings.calls = std::move(calls);
    settings.report = [](const std::string&) {};
    std::string error;
    bridge = line::TtyBridge::open(*machine, std::move(settings), error).release();
    if (!bridge) std::abort();
    machine->attach_serial(0, &bridge->port(0));
    // COM1 open at 115200 bit/s 8N1 with its FIFO, DTR and RTS on.
    pc::outportb(0x3FB, 0x83);
    pc::outportb(0x3F8, 1);
    pc::outportb(0x3F9, 0);
    pc::outportb(0x3FB, 0x03);
    pc::outportb(0x3FA, 0x07);
    pc::outportb(0x3FC, 0x03);
  }
  ~Rig() {
    machine->attach_serial(0, nullptr);
    delete bridge;
    delete machine;
    close(master);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;
  pc::Machine* machine;
  int master;
  FuzzTty* tty;
  line::TtyBridge* bridge;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t cut = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  const Chars whole = decode(bytes, bytes.size());
  if (!same(whole, decode(bytes, cut))) std::abort();
  if (whole.size() > bytes.size()) std::abort();
  std::size_t marks = 0;
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0x00) ++marks;
  std::size_t errors = 0;
  for (const line::TtyCharacter& c : whole) errors += c.error;
  if (errors > marks) std::abort();
  std::vector<std::uint8_t> marked;
  for (const line::TtyCharacter& c : whole) {
    if (c.error) marked.insert(marked.end(), {0xFF, 0x00, c.value});
    else if (c.value == 0xFF) marked.insert(marked.end(), {0xFF, 0xFF});
    else marked.push_back(c.value);
  }
  if (!same(whole, decode(marked, marked.size()))) std::abort();

  // Through the bridge into COM1, read as fast as it comes; a rig of its
  // own for each input, so no mark cut short by the last one is carried on.
  Rig rig;
  rig.tty->input.assign(bytes.begin(), bytes.end());
  rig.tty->at = 0;
  rig.tty->piece = 1 + cut % 64;
  std::size_t got = 0;
  for (int rounds = 0; rounds < 100000 && (rig.tty->at < bytes.size() || rig.bridge->pending_input() > 0 ||
                                           (pc::inportb(0x3FD) & 0x01));
       ++rounds) {
    rig.machine->spend(60 * pc::kMicrosecond);
    for (std::uint8_t lsr = pc::inportb(0x3FD); lsr & 0x01; lsr = pc::inportb(0x3FD)) {
      const std::uint8_t value = pc::inportb(0x3F8);
      if (got >= whole.size()) std::abort();
      const bool framing = lsr & 0x08;
      if (framing != whole[got].error || (!framing && value != whole[got].value)) std::abort();
      ++got;
    }
  }
  // A mark cut off at the end of the input waits for its rest; the program
  // programming the divisor again (an open of the UART) drops it.
  pc::outportb(0x3FB, 0x83);
  pc::outportb(0x3F8, 1);
  pc::outportb(0x3F9, 0);
  pc::outportb(0x3FB, 0x03);
  if (got != whole.size()) std::abort();
  return 0;
}
