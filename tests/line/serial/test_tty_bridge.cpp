// The host serial port bridge against a pseudo-terminal: the data path both
// ways, the speed set from the divisor, and the modem-line calls it makes.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "line/line_fixture.h"
#include "line/serial/tty_bridge.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

struct LineCall {
  bool dtr, rts;
  int output_waiting;  // bytes the bridge had written that the far end could read
};

// Records the calls instead of making them (a pseudo-terminal has no lines).
class RecordingLines : public line::TtyCalls {
 public:
  RecordingLines(std::vector<LineCall>& calls, int master) : calls_(calls), master_(master) {}
  bool set_lines(int, bool dtr, bool rts) override {
    // The pseudo-terminal hands written bytes to the master side a moment
    // later; give what was written before this call the time to arrive.
    pollfd readable{master_, POLLIN, 0};
    poll(&readable, 1, 50);
    int waiting = 0;
    ioctl(master_, FIONREAD, &waiting);
    calls_.push_back({dtr, rts, waiting});
    return true;
  }

 private:
  std::vector<LineCall>& calls_;
  int master_;
};

class TtyBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    slave_path = ptsname(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string error;
    line::TtyBridge::Settings settings;
    settings.path = slave_path;
    settings.calls = std::make_unique<RecordingLines>(calls, master);
    bridge = line::TtyBridge::open(m, std::move(settings), error);
    ASSERT_TRUE(bridge) << error;
    m.attach_serial(0, &bridge->port(0));
    m.attach_serial(1, &bridge->port(1));
  }
  void TearDown() override {
    m.attach_serial(0, nullptr);
    m.attach_serial(1, nullptr);
    bridge.reset();
    if (master >= 0) close(master);
  }

  // The pseudo-terminal moves bytes on its own schedule: let machine time
  // run until `done`, giving up after a few real seconds.
  template <class Done>
  bool run_until(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      m.wait_until(m.clock.now() + 100 * pc::kMicrosecond);
      pc::inportb(0x80);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }
  std::vector<std::uint8_t> read_master(std::size_t count) {
    std::vector<std::uint8_t> got;
    run_until([&] {
      std::uint8_t buffer[256];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
      return got.size() >= count;
    });
    return got;
  }
  std::vector<std::uint8_t> read_uart(line_test::ComPort& port, std::size_t count) {
    std::vector<std::uint8_t> got;
    run_until([&] {
      while (port.lsr() & 0x01) got.push_back(pc::inportb(port.base()));
      return got.size() >= count;
    });
    return got;
  }
  speed_t tty_speed() {
    termios t{};
    tcgetattr(master, &t);
    return cfgetospeed(&t);
  }

  pc::Machine m;
  int master = -1;
  std::string slave_path;
  std::vector<LineCall> calls;
  std::unique_ptr<line::TtyBridge> bridge;
  line_test::ComPort com1{0x3F8}, com2{0x2F8};
};

TEST_F(TtyBridgeTest, SpeedAndRawFormatFollowTheDivisor) {
  com1.mcr(0x03);
  ASSERT_EQ(bridge->active_port(), 0);
  struct Case {
    std::uint16_t divisor;
    speed_t speed;
  };
  for (const Case c : {Case{12, B9600}, Case{1, B115200}, Case{2, B57600}, Case{3, B38400}, Case{6, B19200},
                       Case{5, B19200}, Case{384, B300}}) {
    SCOPED_TRACE(c.divisor);
    pc::outportb(0x3FB, 0x83);
    pc::outportb(0x3F8, static_cast<std::uint8_t>(c.divisor & 0xFF));
    pc::outportb(0x3F9, static_cast<std::uint8_t>(c.divisor >> 8));
    pc::outportb(0x3FB, 0x03);
    EXPECT_EQ(tty_speed(), c.speed);
    EXPECT_EQ(bridge->host_speed(), c.speed);
  }
  termios t{};
  ASSERT_EQ(tcgetattr(master, &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(t.c_iflag & PARMRK) << "errors are marked, not passed as good bytes";
  EXPECT_TRUE(t.c_iflag & INPCK) << "without it a framing error arrives as a plain byte";
}

TEST_F(TtyBridgeTest, BytesGoBothWaysAndWaitForRoomInTheFifo) {
  com1.open(12);
  const std::vector<std::uint8_t> out = {0xC0, 0xFF, 0x00, 0x7D, 0x5E, 0xC1};
  com1.send(out);
  EXPECT_EQ(read_master(out.size()), out);

  std::vector<std::uint8_t> in;
  for (int i = 0; i < 40; ++i) in.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0xFF : i));
  ASSERT_EQ(write(master, in.data(), in.size()), static_cast<ssize_t>(in.size()));
  // Nobody reads: the UART's FIFO fills and the rest waits in the bridge.
  ASSERT_TRUE(run_until([&] { return bridge->pending_input() + m.uart(0)->rx_fifo_size() == in.size(); }));
  EXPECT_EQ(m.uart(0)->rx_fifo_size(), 16u);
  EXPECT_EQ(com1.lsr() & 0x02, 0) << "no overrun";
  EXPECT_EQ(read_uart(com1, in.size()), in);
  EXPECT_EQ(m.uart(0)->overruns(), 0u);
}

TEST_F(TtyBridgeTest, ModemLinesFollowTheProgramAndOutputLeavesBeforeTheyChange) {
  ASSERT_EQ(calls.size(), 1u);  // lines off when the bridge opened the port
  EXPECT_FALSE(calls[0].dtr || calls[0].rts);
  com1.open(12);
  com1.close();
  com1.open(1);
  struct Expected {
    bool dtr, rts;
  };
  const std::vector<Expected> expected = {{false, false}, {true, true},  {false, true}, {true, true},
                                          {false, false}, {true, false}, {true, true}};
  ASSERT_EQ(calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(calls[i].dtr, expected[i].dtr) << i;
    EXPECT_EQ(calls[i].rts, expected[i].rts) << i;
  }
  // The control byte had reached the tty before control mode ended.
  EXPECT_EQ(calls[6].output_waiting, 1);
  EXPECT_EQ(read_master(1), std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(tty_speed(), B115200);
  bridge.reset();  // closing turns the dongle off
  EXPECT_FALSE(calls.back().dtr || calls.back().rts);
}

TEST_F(TtyBridgeTest, FollowsThePortThatLastRaisedItsLines) {
  com2.open(12);
  ASSERT_EQ(bridge->active_port(), 1);
  const std::uint8_t a = 'A';
  ASSERT_EQ(write(master, &a, 1), 1);
  EXPECT_EQ(read_uart(com2, 1), std::vector<std::uint8_t>{'A'});
  EXPECT_EQ(m.uart(0)->rx_fifo_size(), 0u);
  com1.send({'x'});  // COM1 is not the one on the host port
  com1.open(12);
  ASSERT_EQ(bridge->active_port(), 0);
  com1.send({'y'});
  EXPECT_EQ(read_master(1), std::vector<std::uint8_t>{'y'});
}

TEST(TtyBridgeOpen, RefusesWhatIsNoSerialPort) {
  pc::Machine m;
  std::string error;
  line::TtyBridge::Settings missing;
  missing.path = "/nonexistent/ttyUSB9";
  EXPECT_FALSE(line::TtyBridge::open(m, std::move(missing), error));
  EXPECT_NE(error.find("/nonexistent/ttyUSB9"), std::string::npos) << error;
  char name[] = "/tmp/vek_tty_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  line::TtyBridge::Settings file;
  file.path = name;
  EXPECT_FALSE(line::TtyBridge::open(m, std::move(file), error));
  EXPECT_NE(error.find("not a serial port"), std::string::npos) << error;
  close(fd);
  unlink(name);
}

}  // namespace

namespace {

// The far end of the wire as the bridge's calls show it: every write, and
// every change of lines or speed with the time it was made (the host clock).
// A change counts as early when it comes before the last byte written could
// have left the wire at the speed the tty then had, plus the bridge's margin.
class WireCheck : public line::TtyCalls {
 public:
  // The pseudo terminal stands in for a USB serial adapter, whose margin is
  // the widest and where stale input is dropped.
  Kind kind(int) override { return Kind::UsbSerial; }
  struct Change {
    bool speed;  // a speed change, else a change of lines
    pc::Nanos early_by;
    tcflag_t size;  // the character size applied (speed changes)
  };
  ssize_t write(int fd, const std::uint8_t* data, std::size_t size) override {
    const ssize_t n = TtyCalls::write(fd, data, size);
    if (n > 0) {
      const pc::Nanos character = 10LL * 1'000'000'000LL / bits_per_second_;
      wire_end_ = std::max(wire_end_, now()) + n * character;
      written_ += static_cast<std::size_t>(n);
    }
    return n;
  }
  bool set_lines(int, bool, bool) override {
    record(false, 0);
    return true;
  }
  bool set_attributes(int fd, const termios& t) override {
    record(true, t.c_cflag & CSIZE);
    const speed_t speed = cfgetospeed(&t);
    for (auto [code, bits] : {std::pair<speed_t, std::uint32_t>{B9600, 9600u}, std::pair<speed_t, std::uint32_t>{B115200, 115200u}, std::pair<speed_t, std::uint32_t>{B19200, 19200u},
                              std::pair<speed_t, std::uint32_t>{B38400, 38400u}, std::pair<speed_t, std::uint32_t>{B57600, 57600u}})
      if (speed == code) bits_per_second_ = bits;
    return TtyCalls::set_attributes(fd, t);
  }
  std::vector<Change> changes;
  std::size_t written_ = 0;

 private:
  void record(bool speed, tcflag_t size) {
    const pc::Nanos due = wire_end_ > 0 ? wire_end_ + line::TtyBridge::kWireMargin : 0;
    changes.push_back({speed, std::max<pc::Nanos>(0, due - now()), size});
  }
  std::uint32_t bits_per_second_ = 9600;
  pc::Nanos wire_end_ = 0;
};

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    path = ptsname(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() { close_master(); }
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  std::vector<std::uint8_t> take() {
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[256];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0) got.insert(got.end(), buffer, buffer + n);
    return got;
  }
  int master = -1;
  std::string path;
};

// Runs machine time and real time together until `done`, a few real seconds at most.
template <class Done>
bool run_until(pc::Machine& m, Done done, int seconds = 5) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    m.wait_until(m.clock.now() + 100 * pc::kMicrosecond);
    pc::inportb(0x80);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// The bridge on a pseudo-terminal, its wire checked, as COM1 of a machine
// (with `dongle`, else the bridge's own default); off the machine at the end.
struct WiredBridge {
  explicit WiredBridge(const char* dongle = nullptr) {
    auto calls = std::make_unique<WireCheck>();
    wire = calls.get();
    line::TtyBridge::Settings settings;
    settings.path = pty.path;
    if (dongle) settings.dongle = line::find_dongle(dongle);
    settings.calls = std::move(calls);
    bridge = line::TtyBridge::open(m, std::move(settings), error);
    if (bridge) m.attach_serial(0, &bridge->port(0));
  }
  ~WiredBridge() {
    if (bridge) m.attach_serial(0, nullptr);
  }
  Pty pty;
  pc::Machine m;
  WireCheck* wire = nullptr;  // owned by the bridge
  std::string error;
  std::unique_ptr<line::TtyBridge> bridge;
};

std::vector<std::uint8_t> drain_uart(pc::Machine& m, line_test::ComPort& port, std::size_t at_least) {
  std::vector<std::uint8_t> got;
  run_until(m, [&] {
    while (port.lsr() & 0x01) got.push_back(pc::inportb(port.base()));
    return got.size() >= at_least;
  }, 1);
  return got;
}

TEST(TtyBridgeWire, NoLineOrSpeedChangeBeforeTheLastByteHasLeftTheWire) {
  // The program's own switching passed through, and a dongle the bridge
  // drives itself (whose reset and speed steps come right after the frame).
  for (const char* kind : {"tekram", "actisys"}) {
  SCOPED_TRACE(kind);
  const bool pass_through = std::string(kind) == "tekram";
  WiredBridge wired(kind);
  ASSERT_GE(wired.pty.master, 0);
  ASSERT_TRUE(wired.bridge) << wired.error;
  WireCheck& wire = *wired.wire;
  line_test::ComPort com1{0x3F8};
  // A frame at 9600 bit/s, then the switch to 115200 as after a UA (close,
  // control byte, data mode, divisor), a frame there, and back.
  com1.open(12);
  const std::vector<std::uint8_t> frame(24, 0xC0);
  com1.send(frame);
  com1.close();
  com1.open(1);
  com1.send(frame);
  com1.close();
  com1.open(12);
  EXPECT_EQ(wire.written_, 2 * frame.size() + (pass_through ? 1 : 0)) << "both frames (and the control byte)";
  int speed_changes = 0;
  for (std::size_t i = 0; i < wire.changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wire.changes[i].early_by, 0) << (wire.changes[i].speed ? "speed" : "lines") << " changed early";
    if (wire.changes[i].speed) {
      ++speed_changes;
      EXPECT_EQ(wire.changes[i].size, static_cast<tcflag_t>(CS8)) << "only the program's 8N1";
    }
  }
  EXPECT_GE(speed_changes, 3);
  EXPECT_GE(wire.changes.size(), pass_through ? 10u : 12u);
  }
}

TEST(TtyBridgeWire, BytesReadBeforeASpeedChangeOrAnOpenNeverReachTheProgram) {
  struct Case {
    const char* name;
    std::size_t stale;     // bytes the far end sends before the change
    bool bridge_reads;     // the bridge has read them (else they wait in the host's buffer)
    std::uint8_t reopen;   // the divisor the program opens with next
    const char* dongle = "tekram";
  };
  for (const Case c : {Case{"in the host's buffer, speed change", 3, false, 1},
                       Case{"queued in the bridge behind a full FIFO, speed change", 40, true, 1},
                       Case{"in the host's buffer, reopen at the same speed", 3, false, 12},
                       Case{"queued in the bridge, reopen at the same speed", 40, true, 12},
                       Case{"driven dongle, in the host's buffer, speed change", 3, false, 1, "actisys"},
                       Case{"driven dongle, queued in the bridge, reopen", 40, true, 12, "actisys"}}) {
    SCOPED_TRACE(c.name);
    WiredBridge wired(c.dongle);
    ASSERT_GE(wired.pty.master, 0);
    ASSERT_TRUE(wired.bridge) << wired.error;
    pc::Machine& m = wired.m;
    const Pty& pty = wired.pty;
    line_test::ComPort com1{0x3F8};
    com1.open(12);
    const pc::Nanos opened = m.clock.now();  // the transceiver settled in data mode
    run_until(m, [&] { return m.clock.now() - opened > 2 * pc::kMillisecond; });
    const std::vector<std::uint8_t> stale(c.stale, 'S');
    ASSERT_EQ(::write(pty.master, stale.data(), stale.size()), static_cast<ssize_t>(stale.size()));
    if (c.bridge_reads) {
      ASSERT_TRUE(run_until(m, [&] { return wired.bridge->pending_input() > 0; }));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the slave's buffer, unread
    }
    com1.close();
    com1.open(c.reopen);
    const pc::Nanos reopened = m.clock.now();
    run_until(m, [&] { return m.clock.now() - reopened > 2 * pc::kMillisecond; });
    const std::uint8_t fresh = 'N';
    ASSERT_EQ(::write(pty.master, &fresh, 1), 1);
    const std::vector<std::uint8_t> got = drain_uart(m, com1, 1);
    EXPECT_EQ(got, std::vector<std::uint8_t>{'N'});
  }
}

TEST(TtyBridgeWire, FirstActivationKeepsTheOpenedFormatUntilTheProgramSetsOne) {
  WiredBridge wired;  // on COM1, whose UART reports its reset format: 5 data bits
  ASSERT_GE(wired.pty.master, 0);
  ASSERT_TRUE(wired.bridge) << wired.error;
  WireCheck& wire = *wired.wire;
  line_test::ComPort com1{0x3F8};
  const std::size_t opened = wire.changes.size();
  com1.mcr(0x03);  // the transceiver switching comes before the divisor
  ASSERT_EQ(wired.bridge->active_port(), 0);
  for (std::size_t i = opened; i < wire.changes.size(); ++i) EXPECT_FALSE(wire.changes[i].speed) << i;
  termios t{};
  ASSERT_EQ(tcgetattr(wired.pty.master, &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST(TtyBridgeLost, UnplugAndReplugAreToldOnceAndTheNextSendWorks) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/vek-tty-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  const fs::path link = dir / "ttyIR";
  auto first = std::make_unique<Pty>();
  ASSERT_GE(first->master, 0);
  fs::create_symlink(first->path, link);

  pc::Machine m;
  std::vector<std::string> told;
  std::vector<LineCall> line_calls;
  line::TtyBridge::Settings settings;
  settings.path = link.string();
  settings.calls = std::make_unique<RecordingLines>(line_calls, first->master);
  settings.reopen_interval = 50 * pc::kMillisecond;
  settings.report = [&](const std::string& text) { told.push_back(text); };
  std::string error;
  auto bridge = line::TtyBridge::open(m, std::move(settings), error);
  ASSERT_TRUE(bridge) << error;
  m.attach_serial(0, &bridge->port(0));
  line_test::ComPort com1{0x3F8};
  com1.open(12);
  com1.close();
  com1.open(1);  // at 115200 bit/s when the adapter goes

  first->close_master();  // unplugged: the device and its name go
  fs::remove(link);
  ASSERT_TRUE(run_until(m, [&] { return bridge->lost(); }));
  run_until(m, [] { return false; }, 1);  // a while without it: told once
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], "dongle lost: " + link.string() + ", waiting for it");
  EXPECT_EQ(bridge->notice_text(), told[0]);
  const unsigned serial = bridge->notice_serial();
  com1.send({0x11, 0x22});  // goes nowhere, and does no harm

  Pty second;  // plugged in again, under the same name
  ASSERT_GE(second.master, 0);
  fs::create_symlink(second.path, link);
  ASSERT_TRUE(run_until(m, [&] { return !bridge->lost(); }));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "dongle back: " + link.string());
  EXPECT_GT(bridge->notice_serial(), serial);
  termios t{};
  ASSERT_EQ(tcgetattr(second.master, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200)) << "speed restored";
  EXPECT_TRUE(t.c_iflag & PARMRK);
  ASSERT_FALSE(line_calls.empty());
  EXPECT_TRUE(line_calls.back().dtr && line_calls.back().rts) << "lines restored";

  const std::vector<std::uint8_t> frame = {0xC0, 0x01, 0x02, 0xC1};
  com1.send(frame);
  std::vector<std::uint8_t> got;
  ASSERT_TRUE(run_until(m, [&] {
    auto more = second.take();
    got.insert(got.end(), more.begin(), more.end());
    return got.size() >= frame.size();
  }));
  EXPECT_EQ(got, frame);
  const std::uint8_t answer = 0x5A;
  ASSERT_EQ(::write(second.master, &answer, 1), 1);
  EXPECT_EQ(drain_uart(m, com1, 1), std::vector<std::uint8_t>{0x5A});
  m.attach_serial(0, nullptr);
  bridge.reset();
  fs::remove_all(dir);
}

TEST(TtyBridgeLines, APortThatRefusesTheModemLinesIsToldAtStart) {
  struct Case {
    const char* dongle;
    bool told;
  };
  for (const Case c : {Case{"tekram", true}, Case{"actisys", true}, Case{"none", false}}) {
    SCOPED_TRACE(c.dongle);
    Pty pty;  // a pseudo-terminal has no modem lines: TIOCMSET fails
    ASSERT_GE(pty.master, 0);
    pc::Machine m;
    std::vector<std::string> told;
    line::TtyBridge::Settings settings;
    settings.path = pty.path;
    settings.dongle = line::find_dongle(c.dongle);
    settings.report = [&](const std::string& text) { told.push_back(text); };
    std::string error;
    auto bridge = line::TtyBridge::open(m, std::move(settings), error);
    ASSERT_TRUE(bridge) << error;
    EXPECT_EQ(bridge->lines_refused(), c.told);
    ASSERT_EQ(told.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_NE(told[0].find("gets no power"), std::string::npos) << told[0];
      EXPECT_NE(told[0].find(pty.path), std::string::npos) << told[0];
    }
  }
}

}  // namespace
