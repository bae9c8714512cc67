// The USB IrDA Bridge Device class (interface class 0xFE, subclass 0x02).
//
// The device does the framing and the FCS itself. Each bulk OUT transfer is
// a header and one IrLAP frame without FCS; a header alone changes the speed
// or the extra BOFs at once. Each bulk IN transfer is a header and one frame
// the device received with a good FCS (it drops the others). The one-byte
// header going out: low nibble the speed (0 no change, 1 2400, 2 9600,
// 3 19200, 4 38400, 5 57600, 6 115200), high nibble the extra BOFs (0 no
// change, 1 48, 2 24, 3 12, 4 6, 5 3, 6 2, 7 1, 8 none). Coming in, bit 7 of
// the header is "media busy". The class descriptor (12 bytes, type 0x21)
// comes from the class request 0x06 to the interface; its wBaudRate bits
// are the speeds the device has.
//
// SigmaTel's STIr4210 and STIr4220 speak the same class with a three-byte
// header both ways: the byte above, one more that says a pad byte follows a
// frame whose length is a multiple of 128 but not of 512, and the
// turnaround-time code (0 here: the program keeps its own turnaround).
#include <array>

#include "line/usb/usb_adapter.h"

namespace line {

namespace {

constexpr std::uint8_t kGetClassDescriptor = 0x06;
constexpr std::uint8_t kClassDescriptorType = 0x21;
constexpr std::size_t kClassDescriptorSize = 12;
constexpr std::size_t kMaxIn = 2051;  // the largest frame the class carries, header included

struct ExtraBofs {
  int count;
  std::uint8_t code;
};
constexpr std::array<ExtraBofs, 8> kExtraBofs{{{48, 0x1}, {24, 0x2}, {12, 0x3}, {6, 0x4}, {3, 0x5}, {2, 0x6}, {1, 0x7}, {0, 0x8}}};

std::uint8_t speed_code(std::uint32_t bits_per_second) {
  switch (bits_per_second) {
    case 2400: return 0x1;
    case 9600: return 0x2;
    case 19200: return 0x3;
    case 38400: return 0x4;
    case 57600: return 0x5;
    case 115200: return 0x6;
    default: return 0x2;
  }
}

// The code for the nearest extra-BOF count the class has at or above `extra`.
std::uint8_t extra_bofs_code(int extra) {
  std::uint8_t code = kExtraBofs.front().code;
  for (const ExtraBofs& e : kExtraBofs) {
    if (e.count >= extra) code = e.code;
  }
  return code;
}

class BridgeClassAdapter : public UsbAdapter {
 public:
  BridgeClassAdapter(UsbHandle& usb, const UsbDeviceInfo& info, std::size_t header_size)
      : UsbAdapter(usb),
        interface_(static_cast<std::uint16_t>(info.interface)),
        in_(usb_find_endpoint(info, UsbKind::Bulk, true)),
        out_(usb_find_endpoint(info, UsbKind::Bulk, false)),
        header_size_(header_size) {}

  bool start(std::string& error) override {
    if (!in_ || !out_) {
      error = "the adapter has no bulk endpoints";
      return false;
    }
    std::array<std::uint8_t, kClassDescriptorSize> desc{};
    std::size_t got = 0;
    if (!control_in({USB_CLASS_IF_IN, kGetClassDescriptor, 0, interface_}, desc, &got)) {
      error = "the adapter did not give its IrDA class descriptor";
      return false;
    }
    if (got < kClassDescriptorSize || desc[0] < kClassDescriptorSize || desc[1] != kClassDescriptorType) {
      error = "the adapter's IrDA class descriptor is malformed";
      return false;
    }
    speeds_ = static_cast<std::uint8_t>(desc[7] & 0x3F);
    if (!(speeds_ & usb_speed_bit(9600))) {
      error = "the adapter cannot do 9600 bit/s";
      return false;
    }
    set_speed(9600);
    return !lost_;
  }

  std::uint8_t speeds() const override { return speeds_; }

  void set_speed(std::uint32_t bits_per_second) override {
    speed_ = bits_per_second;
    std::vector<std::uint8_t> header(header_size_, 0);
    header[0] = speed_code(bits_per_second);
    send_out(std::move(header));
  }

  void send(const UsbFrameOut& frame) override {
    std::vector<std::uint8_t> out(header_size_, 0);
    const int extra = frame.bofs > 0 ? frame.bofs - 1 : 0;
    if (extra != extra_bofs_) {
      extra_bofs_ = extra;
      out[0] = static_cast<std::uint8_t>(extra_bofs_code(extra) << 4);
    }
    out.insert(out.end(), frame.bytes.begin(), frame.bytes.end());
    const std::size_t n = frame.bytes.size();
    if (header_size_ > 1 && n % 128 == 0 && n % 512 != 0) {
      out[1] = 1;
      out.push_back(0);
    }
    send_out(std::move(out));
  }

 private:
  UsbTransfer receive_transfer() const override {
    return usb_transfer(UsbKind::Bulk, in_, std::vector<std::uint8_t>(kMaxIn + header_size_ - 1));
  }

  void received(std::span<const std::uint8_t> data, std::vector<UsbFrameIn>& frames) override {
    if (data.size() <= header_size_) return;  // nothing, or media busy only
    std::span<const std::uint8_t> body = data.subspan(header_size_);
    if (header_size_ > 1 && data[1] == 1 && !body.empty()) body = body.first(body.size() - 1);
    if (body.size() < 2) return;
    frames.push_back({sir::add_fcs(body), true, 1});
  }

  void send_out(std::vector<std::uint8_t> bytes) {
    submit_out(usb_transfer(UsbKind::Bulk, out_, std::move(bytes)));
  }

  std::uint16_t interface_;
  std::uint8_t in_, out_;
  std::size_t header_size_;
  std::uint8_t speeds_ = 0;
  int extra_bofs_ = -1;
};

}  // namespace

std::unique_ptr<UsbAdapter> make_bridge_class_adapter(UsbHandle& usb, const UsbDeviceInfo& info) {
  return std::make_unique<BridgeClassAdapter>(usb, info, 1);
}

std::unique_ptr<UsbAdapter> make_stir421x_adapter(UsbHandle& usb, const UsbDeviceInfo& info) {
  return std::make_unique<BridgeClassAdapter>(usb, info, 3);
}

}  // namespace line
