// The --list-ports listing. Each section is a title and a function that gives
// its lines; the serial ports come first.
#include "host/cli/list_ports.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "line/usb/usb_line.h"

namespace host {

namespace fs = std::filesystem;

namespace {

// Reads the first line of a sysfs attribute without trailing blanks. A file that is not there
// gives "", which callers treat as an attribute that is absent.
std::string read_attribute(const fs::path& file) {
  std::ifstream in(file);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.pop_back();
  return value;
}

// The name a symlink points at, or "".
std::string link_name(const fs::path& link) {
  std::error_code ec;
  const fs::path target = fs::read_symlink(link, ec);
  // Only the last component counts: a driver link ending in drivers/ftdi_sio gives "ftdi_sio".
  return ec ? std::string() : target.filename().string();
}

// The USB device a tty hangs under: the nearest directory above its device
// that has idVendor and idProduct.
fs::path usb_device_of(const fs::path& device) {
  std::error_code ec;
  // The path is resolved first because parent_path() works on the text alone: from the unresolved
  // link it would climb /sys/class/tty, not the device tree.
  fs::path dir = fs::canonical(device, ec);
  if (ec) return {};
  for (int depth = 0; depth < 8 && !dir.empty() && dir != dir.root_path(); ++depth, dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) return dir;
  }
  return {};
}

// A group id without an entry in the group database is shown as its number.
std::string group_name(gid_t gid) {
  if (const group* g = getgrgid(gid)) return g->gr_name;
  return std::to_string(gid);
}

std::string octal_mode(unsigned mode) {
  char text[8];
  // The mask drops the file type bits and leaves at most four octal digits, so the text and its
  // closing zero fit the buffer.
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

// The driver that serves a tty: the first above the tty's device that is
// not the serial core's own (its "port" and "ctrl" devices on the
// serial-base bus sit between a UART and the driver that found it).
std::string driver_of(const fs::path& device) {
  std::error_code ec;
  fs::path dir = fs::canonical(device, ec);
  if (ec) return link_name(device / "driver");
  for (int depth = 0; depth < 4 && !dir.empty() && dir != dir.root_path(); ++depth, dir = dir.parent_path()) {
    // Going on to the parent passes over the "port" and "ctrl" levels; the first device on another
    // bus ends the search, even if it has no driver and the answer is "".
    if (link_name(dir / "subsystem") == "serial-base") continue;
    return link_name(dir / "driver");
  }
  return link_name(device / "driver");
}

// Gives each port one line of facts, then its stable by-id path if it has one, then either the
// option that uses it or the advice that would open it.
std::vector<std::string> serial_port_lines(const PortRoots& roots) {
  std::vector<std::string> lines;
  for (const SerialPortInfo& p : find_serial_ports(roots)) {
    std::string line = p.device + "  " + (p.driver.empty() ? "(no driver)" : p.driver);
    if (!p.usb_id.empty()) {
      line += "  USB " + p.usb_id;
      if (!p.usb_product.empty()) line += " \"" + p.usb_product + "\"";
    }
    if (!p.serial.empty()) line += "  serial " + p.serial;
    lines.push_back(line);
    if (!p.by_id.empty()) lines.push_back("    " + p.by_id);
    if (p.may_open) {
      // The by-id path is preferred since it still names the same adapter after replugging, when
      // ttyUSB0 may have become ttyUSB1.
      lines.push_back("    use: --line tty:" + (p.by_id.empty() ? p.device : p.by_id) + "[,dongle=KIND]");
    } else {
      for (const std::string& advice : access_advice(p, system_serial_group())) lines.push_back("    " + advice);
    }
  }
  return lines;
}

// A kind of port is added to the listing by a new row in kSections; list_ports_text needs no
// change.
struct Section {
  const char* title;
  std::vector<std::string> (*lines)(const PortRoots&);
};

// Takes the roots only to fit Section::lines; the adapters are not looked up under them.
std::vector<std::string> usb_adapter_lines(const PortRoots&) { return line::usb_list_adapters(); }

// The sections of the listing, in order; each kind of port has its own.
const Section kSections[] = {
    {"Serial ports", serial_port_lines},
    {"USB infrared adapters", usb_adapter_lines},
};

}  // namespace

std::vector<SerialPortInfo> find_serial_ports(const PortRoots& roots) {
  std::vector<SerialPortInfo> ports;
  std::error_code ec;
  const fs::path ttys = roots.sys / "class" / "tty";
  for (const fs::directory_entry& entry : fs::directory_iterator(ttys, ec)) {
    const fs::path dir = entry.path();
    const fs::path device = dir / "device";
    if (!fs::exists(device, ec)) continue;  // virtual consoles, ptys
    SerialPortInfo p;
    p.name = dir.filename().string();
    // Only names starting with ttyS are tested, and a port without a readable type file is kept,
    // since "" is not "0".
    if (p.name.rfind("ttyS", 0) == 0 && read_attribute(dir / "type") == "0") continue;
    p.device = (roots.dev / p.name).string();
    p.driver = driver_of(device);
    if (const fs::path usb = usb_device_of(device); !usb.empty()) {
      p.usb_id = read_attribute(usb / "idVendor") + ":" + read_attribute(usb / "idProduct");
      p.usb_product = read_attribute(usb / "product");
      p.serial = read_attribute(usb / "serial");
    }
    // Links such as ../../ttyUSB0 are matched by their last component. Where the by-id directory
    // does not exist the loop runs zero times and `by_id` stays empty.
    for (const fs::directory_entry& id : fs::directory_iterator(roots.dev / "serial" / "by-id", ec)) {
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(id.path(), link_ec);
      if (!link_ec && target.filename() == p.name) p.by_id = id.path().string();
    }
    struct stat st {};
    if (::stat(p.device.c_str(), &st) == 0) {
      // The caller's function, if given, replaces access(2), so a copied layout can be tested
      // whatever the rights of its files.
      p.may_open = roots.may_open ? roots.may_open(p.device.c_str()) : ::access(p.device.c_str(), R_OK | W_OK) == 0;
      p.group = group_name(st.st_gid);
      p.mode = st.st_mode & 07777;
    } else {
      // Without a device node the port is still listed, with `may_open` false and mode 0.
      p.group = "?";
    }
    ports.push_back(std::move(p));
  }
  // Directory order is unspecified, so the ports are sorted; the comparison is by characters and
  // puts ttyUSB10 before ttyUSB2.
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return a.name < b.name;
  });
  return ports;
}

bool is_serial_port_group(const std::string& group) { return group == "dialout" || group == "uucp"; }

std::vector<std::string> access_advice(const SerialPortInfo& port, const std::string& serial_group) {
  std::vector<std::string> lines;
  lines.push_back("you may not open it (group " + port.group + ", mode " + octal_mode(port.mode) + ")");
  // Both group bits are needed: 0660 passes, but with 0640 joining the group would let the user
  // read and not write, so a rule is advised instead.
  const bool group_may = (port.mode & 060) == 060;
  if (is_serial_port_group(port.group) && group_may) {
    lines.push_back("join its group: sudo usermod -aG " + port.group + " $USER, then log in again");
    return lines;
  }
  // A udev rule, by the adapter's USB id (its tty name changes from plug to
  // plug) or by the built-in port's name.
  std::string match = "SUBSYSTEM==\"tty\", ";
  // "0403:6001" is split at the colon into vendor and product; a port that is not on USB has an
  // empty id and is matched by its kernel name.
  if (const std::size_t colon = port.usb_id.find(':'); colon != std::string::npos) {
    match += "ATTRS{idVendor}==\"" + port.usb_id.substr(0, colon) + "\", ATTRS{idProduct}==\"" +
             port.usb_id.substr(colon + 1) + "\"";
  } else {
    match += "KERNEL==\"" + port.name + "\"";
  }
  // The uaccess tag has systemd-logind give the device to the user at the seat, which needs no
  // group at all.
  const std::string give = serial_group.empty() ? "TAG+=\"uaccess\"" : "GROUP=\"" + serial_group + "\", MODE=\"0660\"";
  lines.push_back("a udev rule gives it to " +
                  (serial_group.empty() ? std::string("the user at the seat") : "group " + serial_group) + ":");
  // Single quotes keep the rule's double quotes through the shell. The file's number, 60, sorts it
  // before systemd's 73-seat-late.rules, which acts on the uaccess tag.
  lines.push_back("echo '" + match + ", " + give + "' | sudo tee /etc/udev/rules.d/60-vekpaint-serial.rules");
  lines.push_back("sudo udevadm control --reload && sudo udevadm trigger");
  // A rule that hands the port to a group helps only its members, and a new membership counts from
  // the next login.
  if (!serial_group.empty())
    lines.push_back("and, if you are not in it yet: sudo usermod -aG " + serial_group + " $USER, then log in again");
  return lines;
}

std::string system_serial_group() {
  // dialout is tried first, so it wins on a system that has both groups.
  for (const char* name : {"dialout", "uucp"})
    if (getgrnam(name) != nullptr) return name;
  return {};
}

std::string list_ports_text(const PortRoots& roots) {
  std::string text;
  for (const Section& section : kSections) {
    if (!text.empty()) text += "\n";
    text += std::string(section.title) + ":\n";
    const std::vector<std::string> lines = section.lines(roots);
    // An empty section keeps its title, so the reader sees that this kind of port was looked for.
    if (lines.empty()) text += "  none found\n";
    for (const std::string& line : lines) text += "  " + line + "\n";
  }
  return text;
}

}  // namespace host
