#pragma once
// A USB infrared adapter in the place of the transceiver's light.
//
// The program keeps its UART and its SIR transceiver; what the transceiver
// sends is de-framed here (each frame with the speed and the BOFs it went
// out with) and handed to the adapter, and the frames the adapter receives
// are framed again into SIR bytes that reach the UART at the program's
// speed, no faster than its receive FIFO has room, as from a real tty. The
// speed on the air follows the program's transceiver: the fastest the
// adapter has at or below it. An adapter slower than the program's 115200
// bit/s (the KingSun/DonShine runs at 9600 only) gets the baud-rate
// parameter of the SNRM and UA frames cut to what it has, so the phone
// stays at a speed the adapter can carry while the program runs faster on
// its side of the line.
//
// A device that goes away or fails mid-run is reported ("dongle lost: ...,
// waiting for it") on stderr and through the line's notice, and is looked
// for again about once a second ("dongle back: ...").
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "line/line.h"
#include "line/usb/usb_adapter.h"
#include "pc/machine.h"

namespace line {

enum class UsbOpenFailure { None, Access, Busy, Gone, Other };

// Finds and opens USB devices: libusb for real, device models in tests.
class UsbBackend {
 public:
  virtual ~UsbBackend() = default;
  // The devices present now.
  virtual std::vector<UsbDeviceInfo> devices() = 0;
  // Opens `info` and claims its interface. nullptr with `failure` and a
  // message in `error` when it cannot.
  virtual std::unique_ptr<UsbHandle> open(const UsbDeviceInfo& info, UsbOpenFailure& failure,
                                          std::string& error) = 0;
  // True for real devices: the machine must then run on real time.
  virtual bool real() const { return true; }
};

// libusb-1.0. nullptr with a message in `error` when it cannot start.
std::unique_ptr<UsbBackend> make_libusb_backend(std::string& error);

// What `usb[:VID:PID[:SERIAL]]` asks for (ids in hex).
struct UsbLineSpec {
  bool any = true;
  std::uint16_t vendor = 0, product = 0;
  std::string serial;  // empty: any
};
bool parse_usb_line(const std::string& desc, UsbLineSpec& wanted, std::string& error);

// "USB 066f:4200 (STIr4200)".
std::string usb_adapter_name(const UsbDeviceInfo& info);
// The udev rule that lets the logged-in user open the device.
std::string usb_udev_rule(std::uint16_t vendor, std::uint16_t product);

// The line for `desc` ("usb", "usb:066f:4200", "usb:066f:4200:SERIAL").
// Without a backend libusb is used. nullptr with a message in `error` when
// no supported adapter is found or it cannot be opened.
std::unique_ptr<Line> make_usb_line(pc::Machine& machine, const std::string& desc,
                                    std::unique_ptr<UsbBackend> backend, std::string& error);

// The supported infrared adapters present, one line each by name, for
// --list-ports: "usb:066f:4200  SigmaTel STIr4200 (bus 1 device 5)".
std::vector<std::string> usb_list_adapters();
std::vector<std::string> usb_list_adapters(UsbBackend& backend);

}  // namespace line
