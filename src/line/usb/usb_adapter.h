#pragma once
// USB infrared adapters: the seam at the USB boundary and the adapter
// families that talk through it.
//
// A family knows one kind of adapter: its set-up requests, how it is told a
// speed, and how a frame travels over its endpoints both ways. It sees the
// device only through `UsbHandle`: a control transfer that waits for its
// end (set-up, speed changes), asynchronous transfers on any endpoint, and
// the transfers that have ended since the last look. The real handle wraps
// libusb; tests hang models of the adapters behind it.
//
// Frames cross the family boundary as IrLAP frames (address byte on). Going
// out, the family gets the frame without its FCS, with the speed and the
// number of BOFs it was sent with; coming in, it hands over every frame it
// made out, with the two FCS bytes as they came and whether they are right,
// so a damaged frame reaches the program as a damaged frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "line/sir_codec.h"

namespace line {

// ---- the seam -------------------------------------------------------------------

// The set-up packet of a control transfer (USB 2.0, 9.3). Bit 7 of
// `request_type` set: the data stage comes from the device.
struct UsbSetup {
  std::uint8_t request_type = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
};

inline constexpr std::uint8_t USB_DIR_IN = 0x80;
inline constexpr std::uint8_t USB_VENDOR_OUT = 0x40;   // vendor, device, host to device
inline constexpr std::uint8_t USB_VENDOR_IN = 0xC0;    // vendor, device, device to host
inline constexpr std::uint8_t USB_CLASS_IF_OUT = 0x21; // class, interface, host to device
inline constexpr std::uint8_t USB_CLASS_IF_IN = 0xA1;  // class, interface, device to host

enum class UsbStatus { Ok, Stall, Timeout, NoDevice, Error };

enum class UsbKind { Control, Bulk, Interrupt };

struct UsbTransfer {
  UsbKind kind = UsbKind::Bulk;
  std::uint8_t endpoint = 0;  // bit 7 set: IN; 0 for control
  UsbSetup setup;             // control only
  // OUT: the bytes to send. IN: as many bytes as the transfer may bring.
  std::vector<std::uint8_t> data;
  unsigned tag = 0;  // the adapter's own mark, handed back with the end
};

// A bulk or interrupt transfer on `endpoint`; and a control transfer. OUT:
// `data` is what is sent; IN: its size is as many bytes as may come.
inline UsbTransfer usb_transfer(UsbKind kind, std::uint8_t endpoint, std::vector<std::uint8_t> data) {
  UsbTransfer t;
  t.kind = kind;
  t.endpoint = endpoint;
  t.data = std::move(data);
  return t;
}
inline UsbTransfer usb_control_transfer(const UsbSetup& setup, std::vector<std::uint8_t> data) {
  UsbTransfer t;
  t.kind = UsbKind::Control;
  t.setup = setup;
  t.data = std::move(data);
  return t;
}

struct UsbDone {
  unsigned tag = 0;
  UsbStatus status = UsbStatus::Ok;
  std::vector<std::uint8_t> data;  // IN: what came (OUT: empty)
};

class UsbHandle {
 public:
  virtual ~UsbHandle() = default;
  // A control transfer, waited for. For IN, `data` is filled and `*length`
  // set to the bytes that came.
  virtual UsbStatus control(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t* length = nullptr) = 0;
  // Starts a transfer; its end comes back from `reap`.
  virtual UsbStatus submit(UsbTransfer transfer) = 0;
  // Moves the transfers that ended since the last call to `done`, without
  // waiting.
  virtual void reap(std::vector<UsbDone>& done) = 0;
  // Lets the device work for a while (a transmit FIFO draining).
  virtual void wait_ms(int /*milliseconds*/) {}
};

// An endpoint of the adapter's interface, from its descriptors.
struct UsbEndpointInfo {
  std::uint8_t address = 0;  // bit 7: IN
  UsbKind kind = UsbKind::Bulk;
  std::uint16_t max_packet = 0;
};

// A USB device as enumeration found it.
struct UsbDeviceInfo {
  std::uint16_t vendor = 0, product = 0;
  std::string serial;
  int bus = 0, address = 0;
  // The interface the adapter is driven through, and what it says it is.
  int interface = 0;
  std::uint8_t interface_class = 0, interface_subclass = 0;
  std::vector<UsbEndpointInfo> endpoints;
};

// The first endpoint of `kind` in direction `in`; 0 when there is none.
std::uint8_t usb_find_endpoint(const UsbDeviceInfo& info, UsbKind kind, bool in);

// ---- the families ---------------------------------------------------------------

struct UsbFrameOut {
  std::vector<std::uint8_t> bytes;  // address byte on, no FCS
  std::uint32_t speed = 9600;
  int bofs = 1;  // BOFs in front of it, the first one included
};

struct UsbFrameIn {
  std::vector<std::uint8_t> bytes;  // address byte on, the two FCS bytes at the end
  bool fcs_good = true;
  int bofs = 1;
};

class UsbAdapter {
 public:
  explicit UsbAdapter(UsbHandle& usb) : usb_(usb) {}
  virtual ~UsbAdapter() = default;
  UsbAdapter(const UsbAdapter&) = delete;
  UsbAdapter& operator=(const UsbAdapter&) = delete;

  // Brings the adapter up at 9600 bit/s, receiving. False with `error`.
  virtual bool start(std::string& error) = 0;
  // Speeds this adapter can be set to, the IrLAP baud-rate bits (0x01 2400,
  // 0x02 9600, 0x04 19200, 0x08 38400, 0x10 57600, 0x20 115200).
  virtual std::uint8_t speeds() const = 0;
  // Sets the speed on the air (one of `speeds()`).
  virtual void set_speed(std::uint32_t bits_per_second) = 0;
  // Sends one frame at the current speed.
  virtual void send(const UsbFrameOut& frame) = 0;
  // Keeps the receiving transfer going, one at a time; called on every pass.
  void poll();
  // A transfer of this adapter ended; the frames it completed go to `frames`.
  void completed(const UsbDone& done, std::vector<UsbFrameIn>& frames);
  // True while something sent has not left: speed changes wait for it.
  virtual bool busy() const { return sending(); }

  std::uint32_t speed() const { return speed_; }
  // True once the device failed in a way that means it is gone or taken.
  bool lost() const { return lost_; }

 protected:
  // Control transfers that mark the adapter lost when they fail.
  bool control_out(const UsbSetup& setup, std::span<const std::uint8_t> data = {});
  bool control_in(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t* length = nullptr);
  bool submit(UsbTransfer transfer);
  // Starts a sending transfer; `sending` until its end is back.
  void submit_out(UsbTransfer transfer);
  bool sending() const { return sending_ > 0; }
  // Marks the adapter lost when a transfer ended badly; true when it is fine.
  bool check(const UsbDone& done);
  // Raw SIR bytes from the adapter, into frames (for the families whose
  // adapters leave the framing to the host).
  void unwrap(std::span<const std::uint8_t> bytes, std::vector<UsbFrameIn>& frames);

  // The family's side of the transfers. `poll` keeps one `receive_transfer()`
  // transfer out; what one that ended well brought goes to `received`. A
  // sending transfer that ended well calls `sent` (the next piece may go).
  virtual UsbTransfer receive_transfer() const = 0;
  virtual void received(std::span<const std::uint8_t> data, std::vector<UsbFrameIn>& frames) = 0;
  virtual void sent() {}

  UsbHandle& usb_;
  sir::Deframer reader_;
  std::uint32_t speed_ = 9600;
  bool lost_ = false;

 private:
  static constexpr unsigned kTagIn = 1, kTagOut = 2;
  int sending_ = 0;  // sending transfers whose end is not back
  bool receiving_ = false;
};

struct UsbFamily {
  const char* name;  // "STIr4200"
  std::uint16_t vendor, product;  // 0, 0: found by interface class
  std::unique_ptr<UsbAdapter> (*make)(UsbHandle& usb, const UsbDeviceInfo& info);
};

// The family that drives `info`, or nullptr.
const UsbFamily* usb_family_for(const UsbDeviceInfo& info);
// Every family, in the order they are looked for.
std::span<const UsbFamily> usb_families();

// The IrLAP baud-rate bit of a speed (0 for none).
std::uint8_t usb_speed_bit(std::uint32_t bits_per_second);

// One maker per family file.
std::unique_ptr<UsbAdapter> make_bridge_class_adapter(UsbHandle& usb, const UsbDeviceInfo& info);
std::unique_ptr<UsbAdapter> make_stir421x_adapter(UsbHandle& usb, const UsbDeviceInfo& info);
std::unique_ptr<UsbAdapter> make_stir4200_adapter(UsbHandle& usb, const UsbDeviceInfo& info);
std::unique_ptr<UsbAdapter> make_mcs7780_adapter(UsbHandle& usb, const UsbDeviceInfo& info);
std::unique_ptr<UsbAdapter> make_kingsun_adapter(UsbHandle& usb, const UsbDeviceInfo& info);
std::unique_ptr<UsbAdapter> make_ks959_adapter(UsbHandle& usb, const UsbDeviceInfo& info);
std::unique_ptr<UsbAdapter> make_dazzle_adapter(UsbHandle& usb, const UsbDeviceInfo& info);

}  // namespace line
