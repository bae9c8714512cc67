// KingSun / DonShine SIR adapters (07c0:4200).
//
// Two interrupt endpoints, no requests of their own, no known way to set
// the speed: the adapter runs at 9600 bit/s. What goes out is the wrapped
// frame in one interrupt OUT transfer. Each interrupt IN read brings the
// adapter's buffer of one packet (normally 8 bytes): the first byte is the
// count of valid bytes after it (1 to packet size - 1); any other count is
// a buffer never filled. The bytes after the valid ones are left over from
// before and ignored. The adapter is reported not to clear its buffer after
// a read, so that a read with nothing new received may bring the same
// packet again; nothing in the packet tells such a repeat from new bytes,
// so its bytes go to the de-framer like any others, where the FCS check
// throws out the frame they damaged.
#include "line/usb/usb_adapter.h"

namespace line {

namespace {

constexpr std::size_t kDefaultPacket = 8;

class KingsunAdapter : public UsbAdapter {
 public:
  KingsunAdapter(UsbHandle& usb, const UsbDeviceInfo& info)
      : UsbAdapter(usb),
        in_(usb_find_endpoint(info, UsbKind::Interrupt, true)),
        out_(usb_find_endpoint(info, UsbKind::Interrupt, false)) {
    for (const UsbEndpointInfo& e : info.endpoints) {
      if (e.address == in_ && e.max_packet > 1 && e.max_packet <= 255) packet_ = e.max_packet;
    }
  }

  bool start(std::string& error) override {
    if (!in_ || !out_) {
      error = "the adapter has no interrupt endpoints";
      return false;
    }
    return true;
  }

  std::uint8_t speeds() const override { return usb_speed_bit(9600); }
  void set_speed(std::uint32_t) override {}

  void send(const UsbFrameOut& frame) override {
    submit_out(usb_transfer(UsbKind::Interrupt, out_, sir::wrap_frame(frame.bytes, frame.bofs)));
  }

 private:
  UsbTransfer receive_transfer() const override {
    return usb_transfer(UsbKind::Interrupt, in_, std::vector<std::uint8_t>(packet_));
  }

  void received(std::span<const std::uint8_t> data, std::vector<UsbFrameIn>& frames) override {
    if (data.size() != packet_) return;
    const std::size_t count = data[0];
    if (count < 1 || count >= packet_) return;  // never filled
    unwrap(data.subspan(1, count), frames);
  }

  std::uint8_t in_, out_;
  std::size_t packet_ = kDefaultPacket;
};

}  // namespace

std::unique_ptr<UsbAdapter> make_kingsun_adapter(UsbHandle& usb, const UsbDeviceInfo& info) {
  return std::make_unique<KingsunAdapter>(usb, info);
}

}  // namespace line
