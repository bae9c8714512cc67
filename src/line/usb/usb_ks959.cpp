// KingSun KS-959 (07d0:4959).
//
// Everything goes through control transfers to the interface; its one
// interrupt endpoint is never used. Sending: the wrapped frame in pieces of
// at most 240 bytes, each with class request 0x09, value = the piece's
// length, index 0, and a data stage padded with zeros to the next multiple
// of 8 plus 16 bytes, each byte of the piece XORed with one mask: the byte
// of "wangshuofei19710" at (length & 0x0F) ^ 0x06, XOR 0x55. Receiving:
// class request 0x01, value 0x0200, index 0, up to 2048 bytes; each byte
// XORed with a counter (incremented before each byte, kept for the whole
// session, wrapping at 256) and 0x55; the byte at which the counter wraps
// to 0 is filler and skipped. The rest is the raw SIR stream. The speed
// goes with the KingSun speed record.
#include <algorithm>
#include <deque>
#include <string_view>

#include "line/usb/usb_adapter.h"
#include "line/usb/usb_kingsun_speed.h"

namespace line {

namespace {

constexpr std::size_t kPieceSize = 256 - 16;  // the largest piece the adapter takes
constexpr std::uint16_t kReceiveSize = 2048;
constexpr std::string_view kKey = "wangshuofei19710";

class Ks959Adapter : public KingsunSpeedAdapter {
 public:
  using KingsunSpeedAdapter::KingsunSpeedAdapter;

  bool start(std::string& error) override { return start_speed(error); }

  void send(const UsbFrameOut& frame) override {
    const std::vector<std::uint8_t> wrapped = sir::wrap_frame(frame.bytes, frame.bofs);
    for (std::size_t at = 0; at < wrapped.size(); at += kPieceSize) {
      pieces_.emplace_back(wrapped.begin() + static_cast<std::ptrdiff_t>(at),
                           wrapped.begin() + static_cast<std::ptrdiff_t>(std::min(wrapped.size(), at + kPieceSize)));
    }
    next_piece();
  }

  bool busy() const override { return sending() || !pieces_.empty(); }

 private:
  UsbTransfer receive_transfer() const override {
    return usb_control_transfer({USB_CLASS_IF_IN, KINGSUN_REQ_RECV, 0x0200, 0}, std::vector<std::uint8_t>(kReceiveSize));
  }

  void received(std::span<const std::uint8_t> data, std::vector<UsbFrameIn>& frames) override {
    std::vector<std::uint8_t> clear;
    clear.reserve(data.size());
    for (std::uint8_t b : data) {
      ++rx_mask_;
      if (rx_mask_ != 0) clear.push_back(static_cast<std::uint8_t>(b ^ rx_mask_ ^ 0x55));
    }
    unwrap(clear, frames);
  }

  void sent() override { next_piece(); }

  void next_piece() {
    if (sending() || pieces_.empty() || lost_) return;
    const std::vector<std::uint8_t> piece = std::move(pieces_.front());
    pieces_.pop_front();
    const std::size_t padded = ((piece.size() + 7) & ~std::size_t{7}) + 16;
    const std::uint8_t mask = static_cast<std::uint8_t>(kKey[(piece.size() & 0x0F) ^ 0x06] ^ 0x55);
    std::vector<std::uint8_t> bytes(padded, 0);
    for (std::size_t i = 0; i < piece.size(); ++i) bytes[i] = static_cast<std::uint8_t>(piece[i] ^ mask);
    submit_out(usb_control_transfer({USB_CLASS_IF_OUT, KINGSUN_REQ_SEND, static_cast<std::uint16_t>(piece.size()), 0},
                                    std::move(bytes)));
  }

  std::deque<std::vector<std::uint8_t>> pieces_;
  std::uint8_t rx_mask_ = 0;
};

}  // namespace

std::unique_ptr<UsbAdapter> make_ks959_adapter(UsbHandle& usb, const UsbDeviceInfo&) {
  return std::make_unique<Ks959Adapter>(usb);
}

}  // namespace line
