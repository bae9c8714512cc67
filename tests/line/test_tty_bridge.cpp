// The host serial port bridge against a pseudo-terminal: the data path both
// ways, the speed set from the divisor, and the modem-line calls it makes.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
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
#include "line/tty_bridge.h"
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
