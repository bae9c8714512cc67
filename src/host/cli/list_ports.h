#pragma once
// vekpaint --list-ports: the host's serial ports as sysfs describes them, and
// whether this user may open them.
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// Where the listing looks: the real system, or a test's copy of its layout.
struct PortRoots {
  std::filesystem::path sys = "/sys";
  std::filesystem::path dev = "/dev";
  // Whether this user may read and write a device node; null: access(2).
  bool (*may_open)(const char* path) = nullptr;
};

struct SerialPortInfo {
  std::string name;      // "ttyUSB0"
  std::string device;    // "/dev/ttyUSB0"
  std::string driver;    // "ftdi_sio", "serial8250", ...
  std::string usb_id;    // "0403:6001", empty when not on USB
  std::string usb_product;
  std::string serial;    // the USB serial number, if any
  std::string by_id;     // "/dev/serial/by-id/usb-...", if any
  bool may_open = false;
  std::string group;     // the group that owns the device node
  unsigned mode = 0;     // the device node's permission bits (0660)
};

// The groups that are there for serial ports and give nothing else
// (Debian's dialout, uucp elsewhere): the only ones ever advised to join.
bool is_serial_port_group(const std::string& group);

// What would let this user open a port they may not: joining the port's
// group when that is a serial port group that may read and write it, else a
// udev rule that gives the port to `serial_group` (the serial port group of
// this system; "" when it has none: to the user at the seat).
std::vector<std::string> access_advice(const SerialPortInfo& port, const std::string& serial_group);

// The serial ports sysfs knows, by name. A legacy ttyS port whose UART type
// is 0 (nothing found at its address) is left out.
std::vector<SerialPortInfo> find_serial_ports(const PortRoots& roots);

// The whole listing, every section in turn.
std::string list_ports_text(const PortRoots& roots = {});

// The serial port group of this system (dialout or uucp), "" when it has
// neither.
std::string system_serial_group();

}  // namespace host
