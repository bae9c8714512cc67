// Building what hangs on the serial port from a --line description.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "line/line_factory.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

namespace fs = std::filesystem;

// Builds lines from description strings and checks three outcomes: a refusal with a message and no
// device left on a UART, devices that stay attached as long as the line object lives, and a
// terminal path whose bridge reports through notices. Each case gets a fresh machine, declared
// before the line so that it outlives it.
TEST(LineFactory, UnusableDescriptionsAreRefusedWithAReason) {
  struct Case {
    const char* desc;
    const char* reason;  // part of the message
  };
  for (const Case c : {Case{"", "unknown serial line"}, Case{"modem", "unknown serial line"},
                       Case{"phone:3310", "unknown phone model"}, Case{"tty:", "path"},
                       Case{"tty:/nonexistent/ttyUSB0", "/nonexistent/ttyUSB0"}, Case{"peer:", "path"},
                       Case{"tty:/dev/null,dongle=irmate", "unknown dongle \"irmate\" (tekram, none, actisys"},
                       Case{"tty:,dongle=actisys", "path"},
                       Case{"peer:/nonexistent/dir/ir.sock", "/nonexistent/dir/ir.sock"}}) {
    SCOPED_TRACE(c.desc);
    pc::Machine m;
    std::string error;
    EXPECT_FALSE(line::make_line(m, c.desc, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.uart(i)->device(), nullptr) << "nothing left attached";
  }
}

TEST(LineFactory, DevicesHangOnEveryPortPresentAndComeOffWithTheLine) {
  struct Case {
    const char* desc;
    bool phone;
    bool real_time;
    bool devices;
  };
  // The process id in the name keeps test runs at the same time from sharing one socket.
  const std::string socket = (fs::temp_directory_path() / ("vek_line_" + std::to_string(getpid()))).string();
  for (const Case c : {Case{"none", false, false, false}, Case{"phone", true, false, true},
                       Case{"phone:8210", true, false, true}, Case{"peer:", false, true, true}}) {
    // A bare "peer:" in the table stands for the socket path, known only at run time; the other
    // descriptions are used as they are.
    const std::string desc = std::string(c.desc) == "peer:" ? "peer:" + socket : c.desc;
    SCOPED_TRACE(desc);
    pc::MachineConfig config;
    config.serial_ports = 3;
    pc::Machine m(config);
    std::string error;
    auto l = line::make_line(m, desc, error);
    ASSERT_TRUE(l) << error;
    EXPECT_EQ(l->phone() != nullptr, c.phone);
    EXPECT_EQ(l->needs_real_time(), c.real_time);
    // The same answer must come from the text alone, without a line being built.
    EXPECT_EQ(line::line_needs_real_time(desc), c.real_time);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.uart(i)->device() != nullptr, c.devices) << i;
    if (c.phone) {
      EXPECT_EQ(l->phone()->model(), desc == "phone" ? "6110" : "8210");  // the default is the 6110
    }
    // The machine is still alive here, so the line's destructor has to take its devices off the
    // UARTs.
    l.reset();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.uart(i)->device(), nullptr) << i;
  }
  // The peer line was destroyed in the loop and must leave no socket file behind.
  EXPECT_FALSE(fs::exists(socket));
}

TEST(LineFactory, ATtyLineSaysWhatIsOnThePortAndPassesTheBridgesNotices) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // Both this and the unlocking must come before make_line opens the other side by its path.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string path = ptsname(master);
  struct Case {
    std::string desc;
    std::string described;
    bool told;  // a pseudo-terminal refuses the modem lines
  };
  for (const Case& c : {Case{"tty:" + path, path + " (tekram)", true},
                        Case{"tty:" + path + ",dongle=actisys+", path + " (actisys+)", true},
                        Case{"tty:" + path + ",dongle=none", path + " (none)", false}}) {
    SCOPED_TRACE(c.desc);
    pc::Machine m;
    std::string error;
    auto l = line::make_line(m, c.desc, error);
    ASSERT_TRUE(l) << error;
    EXPECT_TRUE(l->needs_real_time());
    EXPECT_EQ(l->describe(), c.described);
    const line::Line::Notice notice = l->notice();
    // The serial stays 0 until a first notice is given.
    EXPECT_EQ(notice.serial, c.told ? 1u : 0u);
    EXPECT_EQ(notice.text.find("gets no power") != std::string::npos, c.told) << notice.text;
  }
  // Held open through all the cases, since each opens the same terminal again.
  close(master);
}

}  // namespace
