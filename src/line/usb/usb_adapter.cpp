// What the adapter families share: the control helpers that notice a lost
// device, the bookkeeping of the receiving and sending transfers, and the
// table of families.
#include "line/usb/usb_adapter.h"

#include <array>

#include "pc/serial_device.h"

namespace line {

namespace {

// The USB IrDA Bridge Device class: application specific interface class,
// IrDA bridge subclass.
constexpr std::uint8_t kAppSpecificClass = 0xFE;
constexpr std::uint8_t kIrdaBridgeSubclass = 0x02;

// The class entry must stay last, because usb_family_for() takes it by back(). Its zero ids mean
// it is not matched by vendor and product.
constexpr std::array<UsbFamily, 8> kFamilies{{
    {"STIr4200", 0x066F, 0x4200, make_stir4200_adapter},
    {"STIr4210", 0x066F, 0x4210, make_stir421x_adapter},
    {"STIr4220", 0x066F, 0x4220, make_stir421x_adapter},
    {"MCS7780", 0x9710, 0x7780, make_mcs7780_adapter},
    {"KingSun/DonShine", 0x07C0, 0x4200, make_kingsun_adapter},
    {"KingSun KS-959", 0x07D0, 0x4959, make_ks959_adapter},
    {"KingSun Dazzle", 0x07D0, 0x4100, make_dazzle_adapter},
    {"IrDA bridge", 0, 0, make_bridge_class_adapter},
}};

bool failed(UsbStatus status) { return status != UsbStatus::Ok; }

}  // namespace

std::span<const UsbFamily> usb_families() { return kFamilies; }

// Ids are tried before the interface class, so a listed device gets its own family even if it also
// reports the bridge class.
const UsbFamily* usb_family_for(const UsbDeviceInfo& info) {
  for (const UsbFamily& f : kFamilies) {
    if (f.vendor != 0 && f.vendor == info.vendor && f.product == info.product) return &f;
  }
  if (info.interface_class == kAppSpecificClass && info.interface_subclass == kIrdaBridgeSubclass) {
    return &kFamilies.back();
  }
  return nullptr;
}

// 0 can stand for none, since endpoint 0 is the control endpoint. Bit 7 gives the direction: 0x82
// is IN, 0x02 is OUT.
std::uint8_t usb_find_endpoint(const UsbDeviceInfo& info, UsbKind kind, bool in) {
  for (const UsbEndpointInfo& e : info.endpoints) {
    if (e.kind == kind && ((e.address & USB_DIR_IN) != 0) == in) return e.address;
  }
  return 0;
}

std::uint8_t usb_speed_bit(std::uint32_t bits_per_second) { return pc::speed_bit(bits_per_second); }

// Here a stall or time-out also loses the adapter, unlike in check(). The copy is needed because
// control() takes a writable span.
bool UsbAdapter::control_out(const UsbSetup& setup, std::span<const std::uint8_t> data) {
  if (lost_) return false;
  std::vector<std::uint8_t> copy(data.begin(), data.end());
  if (failed(usb_.control(setup, copy))) lost_ = true;
  return !lost_;
}

// `*length` is left untouched when the adapter was already lost; otherwise it is set, even on
// failure.
bool UsbAdapter::control_in(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t* length) {
  if (lost_) return false;
  std::size_t got = 0;
  if (failed(usb_.control(setup, data, &got))) lost_ = true;
  if (length) *length = got;
  return !lost_;
}

bool UsbAdapter::submit(UsbTransfer transfer) {
  if (lost_) return false;
  if (failed(usb_.submit(std::move(transfer)))) lost_ = true;
  return !lost_;
}

void UsbAdapter::submit_out(UsbTransfer transfer) {
  transfer.tag = kTagOut;
  // Counted only when accepted, so a refused transfer does not leave busy() true.
  if (submit(std::move(transfer))) ++sending_;
}

void UsbAdapter::poll() {
  if (receiving_ || lost_) return;
  UsbTransfer t = receive_transfer();
  t.tag = kTagIn;
  // Stays false when the submit fails, but lost_ then keeps poll() from trying again.
  receiving_ = submit(std::move(t));
}

void UsbAdapter::completed(const UsbDone& done, std::vector<UsbFrameIn>& frames) {
  if (done.tag == kTagOut) {
    // Lowered before sent(), so a family that starts its next piece there finds this one no longer
    // counted.
    if (sending_ > 0) --sending_;
    if (check(done)) sent();
    return;
  }
  // Cleared whatever the status, so after a stall or time-out the next poll() starts a new
  // receiving transfer.
  receiving_ = false;
  if (check(done)) received(done.data, frames);
}

bool UsbAdapter::check(const UsbDone& done) {
  // A stall or time-out of one transfer is the device's hiccup; a device
  // that is gone or keeps failing is lost.
  if (done.status == UsbStatus::NoDevice || done.status == UsbStatus::Error) lost_ = true;
  // False for a stall or time-out too: that transfer's data is dropped, or sent() is not called,
  // but the adapter stays in use.
  return done.status == UsbStatus::Ok;
}

// reader_ keeps its state between calls, so a frame may begin in one transfer and end in another.
// Frames with a bad FCS are passed on too, marked by the flag.
void UsbAdapter::unwrap(std::span<const std::uint8_t> bytes, std::vector<UsbFrameIn>& frames) {
  for (std::uint8_t b : bytes) {
    if (reader_.take(b)) {
      const sir::Frame& f = reader_.frame();
      frames.push_back({f.bytes, f.fcs_good, f.bofs});
    }
  }
}

}  // namespace line
