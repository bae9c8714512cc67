// vekpaint --list-ports on a copy of sysfs's layout: a USB serial adapter
// with its by-id name, a built-in UART, a legacy port with no UART behind it,
// a virtual console, and a port the user may not open.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/cli/list_ports.h"
#include "host/options.h"

namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text << "\n";
}

class ListPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vek-ports-XXXXXX";
    root = mkdtemp(pattern);
    roots.sys = root / "sys";
    roots.dev = root / "dev";
    const fs::path devices = roots.sys / "devices";
    const fs::path ttys = roots.sys / "class" / "tty";
    const fs::path drivers = roots.sys / "bus" / "drivers";
    fs::create_directories(drivers / "ftdi_sio");
    fs::create_directories(drivers / "serial8250");
    // A USB adapter: the tty under the interface under the USB device.
    const fs::path usb = devices / "pci0000:00" / "usb1" / "1-2";
    write_file(usb / "idVendor", "0403");
    write_file(usb / "idProduct", "6001");
    write_file(usb / "product", "FT232R USB UART");
    write_file(usb / "serial", "A50285BI");
    const fs::path interface = usb / "1-2:1.0" / "ttyUSB0";
    fs::create_directories(interface);
    fs::create_directory_symlink(drivers / "ftdi_sio", interface / "driver");
    fs::create_directories(ttys / "ttyUSB0");
    fs::create_directory_symlink(interface, ttys / "ttyUSB0" / "device");
    // A built-in UART and a legacy port with nothing at its address.
    for (auto [name, type] : {std::pair{"ttyS0", "4"}, std::pair{"ttyS3", "0"}}) {
      const fs::path platform = devices / "platform" / (std::string("serial8250.") + name);
      fs::create_directories(platform);
      fs::create_directory_symlink(drivers / "serial8250", platform / "driver");
      write_file(ttys / name / "type", type);
      fs::create_directory_symlink(platform, ttys / name / "device");
    }
    // A UART found by the PNP serial driver: the serial core's port and ctrl
    // devices lie between the tty and the driver.
    const fs::path pnp = devices / "pnp0" / "00:04";
    const fs::path port = pnp / "00:04:0" / "00:04:0.0";
    fs::create_directories(port);
    fs::create_directories(drivers / "serial");
    fs::create_directories(roots.sys / "bus" / "serial-base" / "drivers" / "port");
    fs::create_directories(roots.sys / "bus" / "serial-base" / "drivers" / "ctrl");
    fs::create_directory_symlink(drivers / "serial", pnp / "driver");
    fs::create_directory_symlink(roots.sys / "bus" / "serial-base" / "drivers" / "ctrl", pnp / "00:04:0" / "driver");
    fs::create_directory_symlink(roots.sys / "bus" / "serial-base" / "drivers" / "port", port / "driver");
    for (const fs::path& layer : {port, pnp / "00:04:0"})
      fs::create_directory_symlink(roots.sys / "bus" / "serial-base", layer / "subsystem");
    write_file(ttys / "ttyS1" / "type", "4");
    fs::create_directory_symlink(port, ttys / "ttyS1" / "device");
    fs::create_directories(ttys / "tty1");  // a virtual console: no device
    for (const char* node : {"ttyUSB0", "ttyS0", "ttyS1", "ttyS3", "tty1"}) write_file(roots.dev / node, "");
    fs::create_directories(roots.dev / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB0", roots.dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  host::PortRoots roots;
};

TEST_F(ListPorts, FindsTheSerialPortsWithWhatSysfsSays) {
  roots.may_open = [](const char* path) { return std::string(path).find("ttyUSB0") != std::string::npos; };
  auto ports = host::find_serial_ports(roots);
  ASSERT_EQ(ports.size(), 3u) << "the legacy port without a UART and the console are left out";
  EXPECT_EQ(ports[0].name, "ttyS0");
  EXPECT_EQ(ports[0].driver, "serial8250");
  EXPECT_TRUE(ports[0].usb_id.empty());
  EXPECT_FALSE(ports[0].may_open);
  EXPECT_EQ(ports[1].name, "ttyS1");
  EXPECT_EQ(ports[1].driver, "serial") << "the driver, not the serial core's port device";
  ports.erase(ports.begin() + 1);
  EXPECT_EQ(ports[1].name, "ttyUSB0");
  EXPECT_EQ(ports[1].device, (roots.dev / "ttyUSB0").string());
  EXPECT_EQ(ports[1].driver, "ftdi_sio");
  EXPECT_EQ(ports[1].usb_id, "0403:6001");
  EXPECT_EQ(ports[1].usb_product, "FT232R USB UART");
  EXPECT_EQ(ports[1].serial, "A50285BI");
  EXPECT_EQ(ports[1].by_id, (roots.dev / "serial" / "by-id" / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0").string());
  EXPECT_TRUE(ports[1].may_open);
}

TEST_F(ListPorts, TheListingSaysHowToUseAPortOrHowToGetAtIt) {
  roots.may_open = [](const char* path) { return std::string(path).find("ttyUSB0") != std::string::npos; };
  const std::string text = host::list_ports_text(roots);
  EXPECT_EQ(text.rfind("Serial ports:\n", 0), 0u) << text;
  EXPECT_NE(text.find("ttyUSB0  ftdi_sio  USB 0403:6001 \"FT232R USB UART\"  serial A50285BI"), std::string::npos)
      << text;
  EXPECT_NE(text.find("use: --line tty:" + (roots.dev / "serial" / "by-id").string()), std::string::npos) << text;
  EXPECT_NE(text.find("ttyS0  serial8250\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ttyS1  serial\n"), std::string::npos) << text;
  EXPECT_NE(text.find("you may not open it (group "), std::string::npos) << text;
  EXPECT_NE(text.find("KERNEL==\"ttyS0\""), std::string::npos) << text;
  EXPECT_EQ(text.find("usermod -aG root"), std::string::npos) << text;
  EXPECT_EQ(text.find("ttyS3"), std::string::npos) << text;
}

// The advice for a port the user may not open: join its group only when that
// is a serial port group that may read and write it; else a udev rule, by USB
// id for an adapter, that gives it to this system's serial port group.
TEST(ListPortsAdvice, NeverAGroupThatGivesMoreThanThePort) {
  struct Case {
    const char* group;
    unsigned mode;
    const char* usb_id;
    const char* serial_group;
    const char* wanted;     // in the advice
    const char* unwanted;   // nowhere in it
  };
  const Case cases[] = {
      {"dialout", 0660, "", "dialout", "join its group: sudo usermod -aG dialout $USER, then log in again", "udev"},
      {"uucp", 0660, "", "uucp", "sudo usermod -aG uucp $USER", "udev"},
      {"root", 0600, "", "dialout",
       "echo 'SUBSYSTEM==\"tty\", KERNEL==\"ttyS0\", GROUP=\"dialout\", MODE=\"0660\"' | sudo tee "
       "/etc/udev/rules.d/60-vekpaint-serial.rules",
       "-aG root"},
      {"root", 0660, "0403:6001", "dialout", "ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\"", "-aG root"},
      {"dialout", 0600, "", "dialout", "a udev rule gives it to group dialout", "join its group"},
      {"wheel", 0660, "", "uucp", "GROUP=\"uucp\"", "-aG wheel"},
      {"sudo", 0660, "", "", "TAG+=\"uaccess\"", "usermod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + " " + std::to_string(c.mode));
    host::SerialPortInfo port;
    port.name = "ttyS0";
    port.device = "/dev/ttyS0";
    port.group = c.group;
    port.mode = c.mode;
    port.usb_id = c.usb_id;
    std::string text;
    for (const std::string& line : host::access_advice(port, c.serial_group)) text += line + "\n";
    EXPECT_NE(text.find(c.wanted), std::string::npos) << text;
    EXPECT_EQ(text.find(c.unwanted), std::string::npos) << text;
    EXPECT_EQ(text.rfind("you may not open it (group " + std::string(c.group), 0), 0u) << text;
  }
}

TEST(ListPortsEmpty, AHostWithoutSerialPortsSaysSo) {
  host::PortRoots roots;
  roots.sys = "/nonexistent/sys";
  roots.dev = "/nonexistent/dev";
  // The USB adapters follow in a section of their own.
  EXPECT_EQ(host::list_ports_text(roots).rfind("Serial ports:\n  none found\n\nUSB infrared adapters:\n", 0), 0u);
}

TEST(ListPortsOption, StandsAlone) {
  const char* argv[] = {"vekpaint", "--list-ports"};
  host::Options options;
  std::string error;
  ASSERT_TRUE(host::parse_options(2, const_cast<char**>(argv), options, error)) << error;
  EXPECT_TRUE(options.list_ports);
  const char* bad[] = {"vekpaint", "--list-ports=yes"};
  EXPECT_FALSE(host::parse_options(2, const_cast<char**>(bad), options, error));
}

}  // namespace
