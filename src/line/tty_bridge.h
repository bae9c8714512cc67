#pragma once
// The PC's serial port bridged to a real serial port of the host, so the
// program drives a real SIR dongle (and through it a real phone) in real time.
//
// The bridge follows whichever COM port the program uses: the port that last
// raised DTR or RTS owns the host port. Its speed (the divisor's, rounded to
// the nearest speed the host knows) and format go to the tty by termios, its
// DTR and RTS by TIOCMSET, its transmitted bytes are written to the tty, and
// bytes read from the tty reach it no faster than its receive FIFO has room.
// Output is drained before the lines or the speed change, so a control byte
// has left the host's port before the dongle's control mode ends. Characters
// the host received with a framing or parity error reach the UART as framing
// errors.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <termios.h>
#include <vector>

#include "pc/machine.h"
#include "pc/serial_device.h"

namespace line {

// The modem-line call the bridge makes on its tty, behind a seam so tests can
// record it (a pseudo-terminal has no modem lines).
class TtyModemLines {
 public:
  virtual ~TtyModemLines() = default;
  // Sets DTR and RTS on `fd`; false when the tty refused.
  virtual bool set(int fd, bool dtr, bool rts) = 0;
};
// The real one: ioctl TIOCMSET.
std::unique_ptr<TtyModemLines> make_tiocmset_lines();

class TtyBridge {
 public:
  // Opens `path` (raw, 9600 bit/s, DTR and RTS off). nullptr with a message
  // in `error` when it cannot.
  static std::unique_ptr<TtyBridge> open(pc::Machine& machine, const std::string& path,
                                         std::unique_ptr<TtyModemLines> lines, std::string& error);
  // Turns the lines off (the dongle loses power), restores the tty's settings
  // and closes it.
  ~TtyBridge();
  TtyBridge(const TtyBridge&) = delete;
  TtyBridge& operator=(const TtyBridge&) = delete;

  // The device to attach to COM`com_index + 1`.
  pc::SerialDevice& port(int com_index);
  // Moves bytes between the tty and the UART; the ports call it on every pass.
  void poll();

  int active_port() const { return active_; }
  speed_t host_speed() const { return host_speed_; }
  // Bytes read from the tty not yet handed to the UART.
  std::size_t pending_input() const { return input_.size(); }
  // Empty, or what went wrong with the tty (it is then left alone).
  const std::string& failure() const { return failure_; }

  // The termios speed nearest to `bits_per_second`, and its value in bit/s.
  static speed_t nearest_speed(std::uint32_t bits_per_second, std::uint32_t* chosen = nullptr);

 private:
  class Port : public pc::SerialDevice {
   public:
    Port(TtyBridge& bridge, int index) : bridge_(bridge), index_(index) {}
    void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override;
    void modem_control(bool dtr, bool rts) override;
    void line_format(std::uint32_t bits_per_second, std::uint8_t lcr) override;
    void poll() override { bridge_.poll(); }
    bool needs_real_time() const override { return true; }
    pc::SerialPortSide* uart() const { return uart_; }

    std::uint32_t bits_per_second = 9600;
    std::uint8_t lcr = 0x03;
    bool dtr = false, rts = false;

   private:
    TtyBridge& bridge_;
    int index_;
  };
  struct Received {
    std::uint8_t value;
    bool error;
  };

  TtyBridge(pc::Machine& machine, int fd, const termios& original, std::unique_ptr<TtyModemLines> lines);
  void activate(int index);
  void apply_format(const Port& p);
  void apply_lines(const Port& p);
  void write_byte(std::uint8_t byte);
  void flush_output(bool wait);
  void read_input();
  void fail(const char* what);

  pc::Machine& machine_;
  int fd_;
  termios original_;
  std::unique_ptr<TtyModemLines> lines_;
  std::array<std::unique_ptr<Port>, 4> ports_;
  int active_ = -1;
  speed_t host_speed_ = 0;
  int host_lcr_ = -1;
  std::vector<std::uint8_t> output_;
  std::deque<Received> input_;
  int mark_state_ = 0;  // PARMRK decoding: 0 plain, 1 after 0xFF, 2 after 0xFF 0x00
  pc::Nanos last_poll_ = -1;
  bool in_poll_ = false;
  std::string failure_;
};

}  // namespace line
