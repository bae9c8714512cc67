// MosChip MCS7780 (9710:7780).
//
// At SIR speeds the host does the framing. Bulk OUT: the length of the
// transfer (itself included, two bytes, low first) and the wrapped frame.
// Bulk IN: one frame per transfer, without its BOF and EOF. The chip has
// 16-bit registers, read with vendor request 0x0F and written with vendor
// request 0x0E (value: the register's new contents, index: the register).
// Set-up: MODE |= DRIVER; MINRXPW = 0; MODE: FIR, BBTG, ASK, PLLPWDN and
// the speed bits cleared, SIR16US, DTD, SIPEN and 9600 bit/s set; the
// Vishay transceiver put in SIR mode through XCVR (MODE0 | XCVR_CONF set
// with STFIR and MODE1 clear, then MODE0 cleared, then XCVR_CONF cleared);
// XCVR |= RXFAST; finally MODE's RESET bit cleared so the changes take.
// A speed change waits while RESV says IRINTX (still sending), writes the
// speed bits (5..7) of MODE and clears RESET again.
#include <array>

#include "line/usb/usb_adapter.h"

namespace line {

namespace {

constexpr std::uint8_t kWriteRequest = 0x0E;
constexpr std::uint8_t kReadRequest = 0x0F;

constexpr std::uint16_t MODE_REG = 0, XCVR_REG = 2, MINRXPW_REG = 4, RESV_REG = 7;
constexpr std::uint16_t MODE_FIR = 0x0001, MODE_SIR16US = 0x0002, MODE_BBTG = 0x0004, MODE_ASK = 0x0008;
constexpr std::uint16_t MODE_SPEED_MASK = 0x00E0, MODE_PLLPWDN = 0x0100, MODE_DRIVER = 0x0200;
constexpr std::uint16_t MODE_DTD = 0x0400, MODE_SIPEN = 0x1000, MODE_RESET = 0x8000;
constexpr std::uint16_t XCVR_MODE0 = 0x0001, XCVR_STFIR = 0x0002, XCVR_CONF = 0x0004, XCVR_RXFAST = 0x0008;
constexpr std::uint16_t XCVR_MODE1 = 0x0080;
constexpr std::uint16_t RESV_IRINTX = 0x0001;
constexpr int kBusyReads = 100;
constexpr std::size_t kBufferSize = 4096;

std::uint16_t speed_bits(std::uint32_t bits_per_second) {
  constexpr std::array<std::uint32_t, 6> kSpeeds{2400, 9600, 19200, 38400, 57600, 115200};
  for (std::size_t i = 0; i < kSpeeds.size(); ++i) {
    if (kSpeeds[i] == bits_per_second) return static_cast<std::uint16_t>(i << 5);
  }
  return 1 << 5;
}

class Mcs7780Adapter : public UsbAdapter {
 public:
  Mcs7780Adapter(UsbHandle& usb, const UsbDeviceInfo& info)
      : UsbAdapter(usb), in_(usb_find_endpoint(info, UsbKind::Bulk, true)), out_(usb_find_endpoint(info, UsbKind::Bulk, false)) {}

  bool start(std::string& error) override {
    if (!in_ || !out_) {
      error = "the adapter has no bulk endpoints";
      return false;
    }
    std::uint16_t mode = read(MODE_REG);
    write(MODE_REG, static_cast<std::uint16_t>(mode | MODE_DRIVER));
    write(MINRXPW_REG, 0);
    mode = read(MODE_REG);
    mode &= static_cast<std::uint16_t>(~(MODE_FIR | MODE_BBTG | MODE_ASK | MODE_SPEED_MASK | MODE_PLLPWDN));
    mode = static_cast<std::uint16_t>(mode | MODE_SIR16US | speed_bits(9600) | MODE_DTD | MODE_SIPEN);
    write(MODE_REG, mode);
    setup_vishay();
    write(XCVR_REG, static_cast<std::uint16_t>(read(XCVR_REG) | XCVR_RXFAST));
    write(MODE_REG, read(MODE_REG) & static_cast<std::uint16_t>(~MODE_RESET));
    speed_ = 9600;
    if (lost_) error = "the adapter did not take its settings";
    return !lost_;
  }

  std::uint8_t speeds() const override { return 0x3F; }

  void set_speed(std::uint32_t bits_per_second) override {
    for (int i = 0; i < kBusyReads && (read(RESV_REG) & RESV_IRINTX); ++i) usb_.wait_ms(1);
    std::uint16_t mode = read(MODE_REG);
    mode &= static_cast<std::uint16_t>(~(MODE_FIR | MODE_SPEED_MASK));
    write(MODE_REG, static_cast<std::uint16_t>(mode | speed_bits(bits_per_second)));
    write(MODE_REG, read(MODE_REG) & static_cast<std::uint16_t>(~MODE_RESET));
    speed_ = bits_per_second;
  }

  void send(const UsbFrameOut& frame) override {
    std::vector<std::uint8_t> wrapped = sir::wrap_frame(frame.bytes, frame.bofs);
    const std::size_t length = wrapped.size() + 2;
    if (length > kBufferSize) return;
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)};
    bytes.insert(bytes.end(), wrapped.begin(), wrapped.end());
    submit_out(usb_transfer(UsbKind::Bulk, out_, std::move(bytes)));
  }

 private:
  std::uint16_t read(std::uint16_t reg) {
    std::array<std::uint8_t, 2> value{};
    std::size_t got = 0;
    if (!control_in({USB_VENDOR_IN, kReadRequest, 0, reg}, value, &got) || got != 2) return 0;
    return static_cast<std::uint16_t>(value[0] | value[1] << 8);
  }
  void write(std::uint16_t reg, std::uint16_t value) {
    control_out({USB_VENDOR_OUT, kWriteRequest, static_cast<std::uint16_t>(value), reg});
  }
  void setup_vishay() {
    std::uint16_t x = read(XCVR_REG);
    x |= XCVR_MODE0 | XCVR_CONF;
    x &= static_cast<std::uint16_t>(~(XCVR_STFIR | XCVR_MODE1));
    write(XCVR_REG, x);
    x &= static_cast<std::uint16_t>(~XCVR_MODE0);
    write(XCVR_REG, x);
    x &= static_cast<std::uint16_t>(~XCVR_CONF);
    write(XCVR_REG, x);
  }

  UsbTransfer receive_transfer() const override {
    return usb_transfer(UsbKind::Bulk, in_, std::vector<std::uint8_t>(kBufferSize));
  }

  void received(std::span<const std::uint8_t> data, std::vector<UsbFrameIn>& frames) override {
    if (data.empty()) return;
    // One whole frame without its BOF and EOF.
    const std::uint8_t bof = 0xC0, eof = 0xC1;
    unwrap({&bof, 1}, frames);
    unwrap(data, frames);
    unwrap({&eof, 1}, frames);
  }

  std::uint8_t in_, out_;
};

}  // namespace

std::unique_ptr<UsbAdapter> make_mcs7780_adapter(UsbHandle& usb, const UsbDeviceInfo& info) {
  return std::make_unique<Mcs7780Adapter>(usb, info);
}

}  // namespace line
