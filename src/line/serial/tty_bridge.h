#pragma once
// The PC's serial port bridged to a real serial port of the host, so the
// program drives a real SIR dongle (and through it a real phone) in real time.
//
// The bridge follows whichever COM port the program uses: the port that last
// raised DTR or RTS owns the host port. How the dongle is driven depends on
// its kind (dongle_kinds.h):
//
// - pass-through (tekram, the default): the program's DTR and RTS go to the
//   tty by TIOCMSET, its speed (the divisor's, rounded to the nearest speed
//   the host knows) and line format by termios, and every byte it sends is
//   written to the tty, control bytes included.
// - the other kinds: each COM port has a model of the program's own
//   transceiver (SirTransceiver); when the program puts it in data mode the
//   bridge brings the real dongle to the speed the model selected with that
//   dongle's own sequence and sets the tty's speed, and only bytes the model
//   would have sent as light are written to the tty.
//
// Before the modem lines or the speed change, everything written has left the
// wire: the tty is drained, then the bridge waits out the bytes' character
// times at the port's speed from when they were written, plus a margin for
// the kind of port: `kWireMargin` for a USB serial adapter, whose driver's
// tcdrain only waits until the bytes are handed to the USB stack;
// `kNativeWireMargin` for a port on the machine's own bus, whose driver
// drains its transmitter; for a pseudo terminal, which has no wire, only the
// character times (the far end reads the bytes at that pace).
// Bytes received before a speed change or an open of the UART (its divisor
// programmed) are dropped, and only those: what arrives once the port runs at
// its new speed is the phone's answer, which may come as soon as its minimum
// turnaround allows. A pseudo terminal carries bytes at no speed, so nothing
// on it is stale at a speed change or an open, and nothing is dropped there.
// The minimum turnaround the program asks for in its SNRM and UA (5 ms) is
// made 10 ms on the way (turnaround_cover.h): after the UA the phone may send
// at the new speed once it has passed, and the switch here takes the
// program's own 3 ms (the Tekram's control byte and its 2 ms pause) plus the
// bridge's waits for the wire and whatever the host adds, which 5 ms does
// not leave room for on a busy host or a USB serial adapter.
// Characters received with a framing or parity error reach the UART as
// framing errors (INPCK and PARMRK). The tty gets no line format the program
// did not set: until it programs the UART, the tty stays at 9600 bit/s 8N1
// as opened.
//
// When the host runs the program later than the protocol's times allow while
// an exchange is under way, the bridge says so (busy_watch.h), on standard
// error and as its notice.
//
// A tty that goes away (an adapter unplugged: read, write or a modem-line call
// fails, or the tty hangs up) is told once on standard error and as the
// bridge's notice, "dongle lost: PATH, waiting for it"; the bridge tries the
// path again about once a second and, when it opens, restores speed, format
// and modem lines (powers and sets the dongle) and says "dongle back: PATH".
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "line/busy_watch.h"
#include "line/ir_medium.h"
#include "line/serial/dongle_kinds.h"
#include "line/tty_input.h"
#include "line/sir_transceiver.h"
#include "line/turnaround_cover.h"
#include "pc/machine.h"
#include "pc/serial_device.h"

namespace line {

// The calls the bridge makes on its tty and the host clock it waits on. Every
// function does the real thing; a test overrides what it wants to watch or
// replace (a pseudo-terminal has no modem lines and moves bytes at no speed).
// A failing call leaves its reason in errno.
class TtyCalls {
 public:
  enum class Kind {
    Pseudo,     // a pseudo terminal: no wire, no speed
    Native,     // a UART on the machine's own bus
    UsbSerial,  // a USB serial adapter
  };
  virtual ~TtyCalls() = default;
  // What kind of port `fd` is (from its device number and where sysfs finds
  // it); a port that cannot be told counts as a USB serial adapter, whose
  // margins are the widest.
  virtual Kind kind(int fd);
  virtual ssize_t read(int fd, std::uint8_t* data, std::size_t size);
  virtual ssize_t write(int fd, const std::uint8_t* data, std::size_t size);
  // True when the tty has hung up (poll reports POLLHUP, POLLERR or POLLNVAL).
  virtual bool hung_up(int fd);
  // Sets DTR and RTS (TIOCMSET).
  virtual bool set_lines(int fd, bool dtr, bool rts);
  // tcsetattr, at once.
  virtual bool set_attributes(int fd, const termios& t);
  virtual void drain(int fd);        // tcdrain
  virtual void flush_input(int fd);  // tcflush TCIFLUSH
  // The host's monotonic clock, and a wait on it.
  virtual pc::Nanos now();
  virtual void sleep(pc::Nanos d);
};

class TtyBridge {
 public:
  // How long after the last byte's computed wire time the bridge still
  // waits before lines or speed change. A USB serial adapter gets written
  // bytes in the next 1 ms USB frame at the earliest, and tcdrain returns
  // once they are handed to the USB stack where the driver has no way to ask
  // the adapter: two frames for the transfer and one more for the host's
  // scheduling of it.
  static constexpr pc::Nanos kWireMargin = 3 * pc::kMillisecond;
  // A port on the machine's bus drains its transmitter before tcdrain
  // returns; what is left is the time its interrupt takes to refill it.
  static constexpr pc::Nanos kNativeWireMargin = 500 * pc::kMicrosecond;
  // The minimum turnaround the program's SNRM and UA ask for on the way.
  static constexpr pc::Nanos kTurnaroundAsked = kLongestTurnaround;

  struct Settings {
    std::string path;
    const DongleKind* dongle = &kDongleTekram;
    std::unique_ptr<TtyCalls> calls;          // null: the real calls
    pc::Nanos reopen_interval = pc::kSecond;  // how often a lost tty is tried
    // Where messages for the user go (besides the notice); null: standard
    // error, as "vekpaint: TEXT".
    std::function<void(const std::string&)> report;
  };

  // Opens the path (raw, 9600 bit/s 8N1, errors marked, low latency where the
  // host has it) and turns the modem lines off. nullptr with a message in
  // `error` when it cannot.
  static std::unique_ptr<TtyBridge> open(pc::Machine& machine, Settings settings, std::string& error);
  // Turns the dongle off, restores the tty's settings and closes it.
  ~TtyBridge();
  TtyBridge(const TtyBridge&) = delete;
  TtyBridge& operator=(const TtyBridge&) = delete;

  // The device to attach to COM`com_index + 1`.
  pc::SerialDevice& port(int com_index);
  // Moves bytes between the tty and the UART, and tries a lost tty again; the
  // ports call it on every pass.
  void poll();

  int active_port() const { return active_; }
  speed_t host_speed() const { return host_speed_; }
  // The speed the dongle was last brought to (driven kinds), 0 while it is
  // unpowered or unknown.
  std::uint32_t dongle_speed() const { return dongle_speed_; }
  // Bytes read from the tty not yet handed to the UART.
  std::size_t pending_input() const { return input_.size(); }
  bool lost() const { return fd_ < 0; }
  // The tty refused DTR and RTS when it was opened.
  bool lines_refused() const { return lines_refused_; }
  const DongleKind& dongle() const { return *dongle_; }
  TtyCalls::Kind port_kind() const { return port_kind_; }
  // "/dev/ttyUSB0 (tekram)".
  std::string describe() const;
  // The latest message for the user; the serial grows with every new one.
  unsigned notice_serial() const { return notice_serial_; }
  const std::string& notice_text() const { return notice_text_; }

  // The termios speed nearest to `bits_per_second`, and its value in bit/s.
  static speed_t nearest_speed(std::uint32_t bits_per_second, std::uint32_t* chosen = nullptr);

 private:
  class Port : public pc::SerialDevice, public IrEndpoint {
   public:
    Port(TtyBridge& bridge, int index);
    ~Port() override;
    void attach(pc::SerialPortSide& uart) override;
    void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override;
    void modem_control(bool dtr, bool rts) override;
    void line_format(std::uint32_t bits_per_second, std::uint8_t lcr) override;
    void poll() override { bridge_.poll(); }
    bool needs_real_time() const override { return true; }
    // What the program's transceiver can select and the dongle can run at.
    std::uint8_t speeds() const override {
      return static_cast<std::uint8_t>(transceiver.speeds() & bridge_.dongle().speed_bits());
    }
    // The model hands on what it would send as light.
    void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override;
    pc::SerialPortSide* uart() const { return uart_; }
    // A character from the tty, through the model to the UART.
    void from_wire(std::uint8_t byte, std::uint32_t bits) { medium_.transmit(this, byte, bits); }

    std::uint32_t bits_per_second = 9600;
    std::uint8_t lcr = 0x03;
    bool format_set = false;  // the program programmed the UART
    bool dtr = false, rts = false;
    IrMedium medium_;
    SirTransceiver transceiver;

   private:
    TtyBridge& bridge_;
    int index_;
    bool attaching_ = false;
  };
  class Steps;  // DongleTty on this bridge

  TtyBridge(pc::Machine& machine, Settings settings, int fd, const termios& original);
  bool pass_through() const { return dongle_->control == DongleKind::Control::PassThrough; }
  void activate(int index);
  void follow(const Port& p);
  void bring_dongle_to(std::uint32_t wanted);
  bool configure(std::uint32_t bits_per_second, std::uint8_t lcr);
  bool set_lines(bool dtr, bool rts);
  void write_bytes(const std::uint8_t* data, std::size_t size);
  // A byte the program sends, through the turnaround cover.
  void write_program_byte(std::uint8_t byte);
  void flush_output(bool wait);
  void wait_for_wire();
  void drop_input();
  void read_input();
  void deliver_input();
  void lose();
  void try_reopen();
  void restore();
  void tell(const std::string& text);

  pc::Machine& machine_;
  Settings settings_;
  const DongleKind* dongle_;
  std::unique_ptr<TtyCalls> calls_;
  int fd_;
  termios original_;
  TtyCalls::Kind port_kind_ = TtyCalls::Kind::UsbSerial;
  pc::Nanos wire_margin_ = kWireMargin;
  std::array<std::unique_ptr<Port>, 4> ports_;
  int active_ = -1;
  speed_t host_speed_ = 0;
  std::uint32_t host_bits_per_second_ = 0;
  int host_lcr_ = -1;
  std::uint32_t dongle_speed_ = 0;
  std::uint32_t refused_speed_ = 0;  // the last speed told to be beyond the dongle
  bool lines_refused_ = false;
  std::vector<std::uint8_t> output_;
  TurnaroundCover cover_{kTurnaroundAsked};
  BusyWatch busy_;
  std::vector<std::uint8_t> covered_;
  pc::Nanos wire_free_at_ = 0;  // host time when the last byte written has left the wire
  std::deque<TtyCharacter> input_;
  ParmrkDecoder decoder_;
  pc::Nanos last_poll_ = -1;
  pc::Nanos next_reopen_ = 0;
  bool in_poll_ = false;
  unsigned notice_serial_ = 0;
  std::string notice_text_;
};

}  // namespace line
