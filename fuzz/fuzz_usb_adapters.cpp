// What a USB infrared adapter can hand back, through each family's receive
// path: control answers (class descriptor, registers), bulk and interrupt IN
// transfers, control IN transfers, and the ends of transfers. Nothing is
// read or written out of bounds, and every frame a family hands on is at
// least its FCS long and said to be good only when its FCS is.
//
// Input: one byte choosing the family, then records of a status byte, a
// two-byte length (low first) and that many bytes; each answer the family
// asks the device for takes the next record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "line/usb/usb_adapter.h"
#include "line/sir_codec.h"

namespace {

class ScriptedDevice : public line::UsbHandle {
 public:
  explicit ScriptedDevice(std::span<const std::uint8_t> script) : script_(script) {}

  line::UsbStatus control(const line::UsbSetup& setup, std::span<std::uint8_t> data, std::size_t* length) override {
    std::span<const std::uint8_t> answer;
    const line::UsbStatus status = next(answer);
    if (setup.request_type & line::USB_DIR_IN) {
      const std::size_t n = std::min(answer.size(), data.size());
      std::copy_n(answer.begin(), n, data.begin());
      if (length) *length = n;
    }
    return status;
  }
  line::UsbStatus submit(line::UsbTransfer t) override {
    if (pending_.size() > 64) return line::UsbStatus::Error;
    pending_.push_back(std::move(t));
    return line::UsbStatus::Ok;
  }
  void reap(std::vector<line::UsbDone>& done) override {
    while (!pending_.empty()) {
      line::UsbTransfer t = std::move(pending_.front());
      pending_.pop_front();
      std::span<const std::uint8_t> answer;
      line::UsbDone d{t.tag, next(answer), {}};
      const bool in = t.kind == line::UsbKind::Control ? (t.setup.request_type & line::USB_DIR_IN) != 0
                                                        : (t.endpoint & line::USB_DIR_IN) != 0;
      if (in) d.data.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(std::min(answer.size(), t.data.size())));
      done.push_back(std::move(d));
    }
  }
  bool used_up() const { return at_ >= script_.size(); }

 private:
  line::UsbStatus next(std::span<const std::uint8_t>& answer) {
    if (at_ + 3 > script_.size()) {
      at_ = script_.size();
      answer = {};
      return line::UsbStatus::NoDevice;
    }
    const std::uint8_t s = script_[at_];
    std::size_t n = static_cast<std::size_t>(script_[at_ + 1] | script_[at_ + 2] << 8);
    at_ += 3;
    n = std::min(n, script_.size() - at_);
    answer = script_.subspan(at_, n);
    at_ += n;
    switch (s & 0x0F) {
      case 13: return line::UsbStatus::Stall;
      case 14: return line::UsbStatus::Timeout;
      case 15: return line::UsbStatus::NoDevice;
      default: return line::UsbStatus::Ok;
    }
  }

  std::span<const std::uint8_t> script_;
  std::size_t at_ = 0;
  std::deque<line::UsbTransfer> pending_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const auto families = line::usb_families();
  const line::UsbFamily& family = families[data[0] % families.size()];
  line::UsbDeviceInfo info;
  info.vendor = family.vendor;
  info.product = family.product;
  if (family.vendor == 0) {
    info.interface_class = 0xFE;
    info.interface_subclass = 0x02;
  }
  info.endpoints = {{0x82, line::UsbKind::Bulk, 64},
                    {0x01, line::UsbKind::Bulk, 64},
                    {0x81, line::UsbKind::Interrupt, 8},
                    {0x02, line::UsbKind::Interrupt, 8}};
  ScriptedDevice device(std::span<const std::uint8_t>(data + 1, size - 1));
  auto adapter = family.make(device, info);
  std::string error;
  if (!adapter->start(error)) return 0;
  std::vector<line::UsbDone> done;
  std::vector<line::UsbFrameIn> frames;
  for (int round = 0; round < 4096 && !device.used_up() && !adapter->lost(); ++round) {
    adapter->poll();
    if (round % 64 == 63 && !adapter->busy()) {
      adapter->set_speed(round % 128 == 63 ? 115200 : 9600);
      adapter->send({{0xFF, 0x93, 0x7D, 0xC0}, adapter->speed(), 3});
    }
    done.clear();
    device.reap(done);
    for (const line::UsbDone& d : done) adapter->completed(d, frames);
    for (const line::UsbFrameIn& f : frames) {
      if (f.bytes.size() < 2) std::abort();
      if (f.fcs_good != line::sir::fcs_good(f.bytes)) std::abort();
    }
    frames.clear();
  }
  return 0;
}
