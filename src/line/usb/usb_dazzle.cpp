// KingSun Dazzle (07d0:4100), also sold as MA-660.
//
// Two interrupt endpoints. Sending: the wrapped frame in pieces of at most
// 7 bytes, each in an 8-byte interrupt OUT packet whose first byte is 0xF8
// plus the piece's length (the rest zero). Receiving: interrupt IN packets
// of 0 to 8 bytes, which put together are the raw SIR stream. The speed
// goes with the KingSun speed record.
#include <algorithm>
#include <deque>

#include "line/usb/usb_adapter.h"
#include "line/usb/usb_kingsun_speed.h"

namespace line {

namespace {

constexpr std::size_t kPieceSize = 7;
constexpr std::size_t kPacketSize = 8;
constexpr std::uint8_t kLengthBase = 0xF8;
constexpr std::size_t kReceiveSize = 2048;

class DazzleAdapter : public KingsunSpeedAdapter {
 public:
  DazzleAdapter(UsbHandle& usb, const UsbDeviceInfo& info)
      : KingsunSpeedAdapter(usb),
        in_(usb_find_endpoint(info, UsbKind::Interrupt, true)),
        out_(usb_find_endpoint(info, UsbKind::Interrupt, false)) {}

  bool start(std::string& error) override {
    if (!in_ || !out_) {
      error = "the adapter has no interrupt endpoints";
      return false;
    }
    return start_speed(error);
  }

  void send(const UsbFrameOut& frame) override {
    const std::vector<std::uint8_t> wrapped = sir::wrap_frame(frame.bytes, frame.bofs);
    for (std::size_t at = 0; at < wrapped.size(); at += kPieceSize) {
      const std::size_t n = std::min(kPieceSize, wrapped.size() - at);
      std::vector<std::uint8_t> packet(kPacketSize, 0);
      packet[0] = static_cast<std::uint8_t>(kLengthBase + n);
      std::copy_n(wrapped.begin() + static_cast<std::ptrdiff_t>(at), n, packet.begin() + 1);
      packets_.push_back(std::move(packet));
    }
    next_packet();
  }

  bool busy() const override { return sending() || !packets_.empty(); }

 private:
  UsbTransfer receive_transfer() const override {
    return usb_transfer(UsbKind::Interrupt, in_, std::vector<std::uint8_t>(kReceiveSize));
  }

  void received(std::span<const std::uint8_t> data, std::vector<UsbFrameIn>& frames) override { unwrap(data, frames); }

  void sent() override { next_packet(); }

  void next_packet() {
    if (sending() || packets_.empty() || lost_) return;
    std::vector<std::uint8_t> packet = std::move(packets_.front());
    packets_.pop_front();
    submit_out(usb_transfer(UsbKind::Interrupt, out_, std::move(packet)));
  }

  std::uint8_t in_, out_;
  std::deque<std::vector<std::uint8_t>> packets_;
};

}  // namespace

std::unique_ptr<UsbAdapter> make_dazzle_adapter(UsbHandle& usb, const UsbDeviceInfo& info) {
  return std::make_unique<DazzleAdapter>(usb, info);
}

}  // namespace line
