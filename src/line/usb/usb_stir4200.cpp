// SigmaTel STIr4200 (066f:4200).
//
// The chip leaves the SIR framing to the host: bulk OUT carries a four-byte
// header (0x55 0xAA and the length of what follows, low byte first) and the
// wrapped frame; bulk IN brings the raw bytes received. Everything else is
// registers, written one at a time with vendor request 0x03 (value: the
// byte, index: the register) and read with vendor request 0x01. A speed is
// set by this sequence: CTRL1 = SRESET, DPLL = 0x15, PDCLK = the speed's
// divisor, MODE = NRESET | FASTRX | SIR (| 2400 at 2400 bit/s), CTRL1 =
// SDMODE, CTRL1 = 0 (full transmit power), CTRL2 = receive sensitivity 1.
// Before a speed change the transmit FIFO must be empty: FIFOCTL, read with
// the two count registers after it, says so (EMPTY, or DIR clear when the
// FIFO is receiving); a FIFO that does not drain is cleared.
#include <array>

#include "line/usb/usb_adapter.h"

namespace line {

namespace {

constexpr std::uint8_t kReadRegister = 0x01;
constexpr std::uint8_t kWriteSingle = 0x03;

enum Register : std::uint16_t { MODE = 1, PDCLK = 2, CTRL1 = 3, CTRL2 = 4, FIFOCTL = 5, DPLL = 8 };

constexpr std::uint8_t MODE_SIR = 0x20, MODE_FASTRX = 0x08, MODE_NRESET = 0x02, MODE_2400 = 0x01;
constexpr std::uint8_t CTRL1_SDMODE = 0x80, CTRL1_SRESET = 0x01;
constexpr std::uint8_t FIFOCTL_DIR = 0x10, FIFOCTL_CLR = 0x08, FIFOCTL_EMPTY = 0x04;
constexpr std::uint8_t kDpllTweak = 0x15;
constexpr std::uint8_t kRxSensitivity = 1;
constexpr int kFifoReads = 32;
constexpr std::size_t kFifoSize = 4096;

struct Pdclk {
  std::uint32_t speed;
  std::uint8_t value;
};
constexpr std::array<Pdclk, 6> kPdclk{{{2400, 0xDF}, {9600, 0x77}, {19200, 0x3B}, {38400, 0x1D}, {57600, 0x13}, {115200, 0x09}}};

class Stir4200Adapter : public UsbAdapter {
 public:
  Stir4200Adapter(UsbHandle& usb, const UsbDeviceInfo& info)
      : UsbAdapter(usb), in_(usb_find_endpoint(info, UsbKind::Bulk, true)), out_(usb_find_endpoint(info, UsbKind::Bulk, false)) {
    if (!in_) in_ = 0x82;
    if (!out_) out_ = 0x01;
  }

  bool start(std::string& error) override {
    set_speed(9600);
    if (lost_) error = "the adapter did not take its settings";
    return !lost_;
  }

  std::uint8_t speeds() const override { return 0x3F; }

  void set_speed(std::uint32_t bits_per_second) override {
    std::uint8_t pdclk = 0;
    for (const Pdclk& p : kPdclk) {
      if (p.speed == bits_per_second) pdclk = p.value;
    }
    if (!pdclk) return;
    wait_fifo_empty();
    std::uint8_t mode = MODE_NRESET | MODE_FASTRX | MODE_SIR;
    if (bits_per_second == 2400) mode |= MODE_2400;
    write(CTRL1, CTRL1_SRESET);
    write(DPLL, kDpllTweak);
    write(PDCLK, pdclk);
    write(MODE, mode);
    write(CTRL1, CTRL1_SDMODE);
    write(CTRL1, 0);
    write(CTRL2, static_cast<std::uint8_t>(kRxSensitivity << 5));
    speed_ = bits_per_second;
  }

  void send(const UsbFrameOut& frame) override {
    std::vector<std::uint8_t> wrapped = sir::wrap_frame(frame.bytes, frame.bofs);
    if (wrapped.size() > kFifoSize - 4) return;  // no frame of the program's is this long
    std::vector<std::uint8_t> bytes{0x55, 0xAA, static_cast<std::uint8_t>(wrapped.size() & 0xFF), static_cast<std::uint8_t>(wrapped.size() >> 8)};
    bytes.insert(bytes.end(), wrapped.begin(), wrapped.end());
    submit_out(usb_transfer(UsbKind::Bulk, out_, std::move(bytes)));
  }

 private:
  UsbTransfer receive_transfer() const override {
    return usb_transfer(UsbKind::Bulk, in_, std::vector<std::uint8_t>(kFifoSize));
  }

  void received(std::span<const std::uint8_t> data, std::vector<UsbFrameIn>& frames) override { unwrap(data, frames); }

  void write(Register reg, std::uint8_t value) { control_out({USB_VENDOR_OUT, kWriteSingle, value, reg}); }

  void wait_fifo_empty() {
    for (int i = 0; i < kFifoReads; ++i) {
      std::array<std::uint8_t, 3> status{};
      std::size_t got = 0;
      if (!control_in({USB_VENDOR_IN, kReadRegister, 0, FIFOCTL}, status, &got)) return;
      if (got != status.size()) break;
      if (!(status[0] & FIFOCTL_DIR) || (status[0] & FIFOCTL_EMPTY)) return;
      // Wait about as long as the bytes still in the FIFO take to leave.
      const unsigned count = static_cast<unsigned>(status[2] & 0x1F) << 8 | status[1];
      usb_.wait_ms(static_cast<int>(1 + count * 8000 / speed_));
    }
    write(FIFOCTL, FIFOCTL_CLR);
    write(FIFOCTL, 0);
  }

  std::uint8_t in_, out_;
};

}  // namespace

std::unique_ptr<UsbAdapter> make_stir4200_adapter(UsbHandle& usb, const UsbDeviceInfo& info) {
  return std::make_unique<Stir4200Adapter>(usb, info);
}

}  // namespace line
