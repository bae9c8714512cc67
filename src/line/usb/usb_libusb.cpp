// The USB seam on libusb-1.0. Everything runs in the machine's thread:
// transfers are submitted asynchronously and their ends are collected, with
// libusb's event handling called without waiting, on every pass.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "line/usb/usb_line.h"

namespace line {

namespace {

// Used by the blocking `control`, so an adapter that does not answer can hold the machine's thread
// for up to half a second.
constexpr unsigned kControlTimeoutMs = 500;
constexpr unsigned kOutTimeoutMs = 1000;
// With the 10 ms wait of each round in the destructor, closing a device waits about one second at
// most for cancelled transfers.
constexpr int kCancelRounds = 100;

UsbStatus status_of_error(int error) {
  switch (error) {
    case LIBUSB_ERROR_NO_DEVICE: return UsbStatus::NoDevice;
    case LIBUSB_ERROR_PIPE: return UsbStatus::Stall;
    case LIBUSB_ERROR_TIMEOUT: return UsbStatus::Timeout;
    default: return UsbStatus::Error;
  }
}

// A cancelled transfer and an overflow have no status of their own here and come out as Error.
UsbStatus status_of_transfer(libusb_transfer_status s) {
  switch (s) {
    case LIBUSB_TRANSFER_COMPLETED: return UsbStatus::Ok;
    case LIBUSB_TRANSFER_STALL: return UsbStatus::Stall;
    case LIBUSB_TRANSFER_TIMED_OUT: return UsbStatus::Timeout;
    case LIBUSB_TRANSFER_NO_DEVICE: return UsbStatus::NoDevice;
    default: return UsbStatus::Error;
  }
}

class LibusbHandle : public UsbHandle {
 public:
  LibusbHandle(libusb_context* context, libusb_device_handle* handle, int interface)
      : context_(context), handle_(handle), interface_(interface) {}

  // Cancelling only asks for the end of a transfer: `finished` still has to run for each one, and
  // it runs only inside libusb's event handling. The loop therefore handles events until
  // `finished` has emptied `pending_` or the rounds run out. This must come before the close, as
  // the transfers use the handle.
  ~LibusbHandle() override {
    for (libusb_transfer* t : pending_) libusb_cancel_transfer(t);
    // 10000 microseconds: each round sleeps up to 10 ms for an event instead of spinning.
    timeval zero{0, 10000};
    for (int i = 0; i < kCancelRounds && !pending_.empty(); ++i) {
      libusb_handle_events_timeout_completed(context_, &zero, nullptr);
    }
    libusb_release_interface(handle_, interface_);
    libusb_close(handle_);
    // Transfers that never came back are leaked rather than freed under libusb.
  }

  // Blocks until the request ends. `length` is written on success only, and an IN request may
  // bring fewer bytes than `data` holds, so callers must check it.
  UsbStatus control(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t* length) override {
    const int n = libusb_control_transfer(handle_, setup.request_type, setup.request, setup.value, setup.index,
                                          data.data(), static_cast<std::uint16_t>(data.size()), kControlTimeoutMs);
    if (n < 0) return status_of_error(n);
    if (length) *length = static_cast<std::size_t>(n);
    return UsbStatus::Ok;
  }

  // Once libusb accepts the transfer, `t` and `job` belong to `finished`, which frees both. When
  // the submit fails they are freed here, and no UsbDone follows for that tag.
  UsbStatus submit(UsbTransfer transfer) override {
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (!t) return UsbStatus::Error;
    auto* job = new Job{this, transfer.tag, transfer.kind == UsbKind::Control, {}};
    // A control transfer has its direction in the top bit of the request type, the others in the
    // top bit of the endpoint address.
    const bool in = transfer.kind == UsbKind::Control ? (transfer.setup.request_type & USB_DIR_IN) != 0
                                                       : (transfer.endpoint & USB_DIR_IN) != 0;
    // To libusb 0 means no time limit: a bulk or interrupt read stays pending until the device
    // sends something or the read is cancelled. Control reads and everything going out end after
    // 1000 ms.
    const unsigned timeout = in && transfer.kind != UsbKind::Control ? 0 : kOutTimeoutMs;
    if (transfer.kind == UsbKind::Control) {
      // libusb wants the 8-byte setup packet and the data stage in one buffer, so a control read
      // of 2048 bytes needs 2056.
      job->buffer.resize(LIBUSB_CONTROL_SETUP_SIZE + transfer.data.size());
      libusb_fill_control_setup(job->buffer.data(), transfer.setup.request_type, transfer.setup.request,
                                transfer.setup.value, transfer.setup.index,
                                static_cast<std::uint16_t>(transfer.data.size()));
      if (!in) std::copy(transfer.data.begin(), transfer.data.end(), job->buffer.begin() + LIBUSB_CONTROL_SETUP_SIZE);
      libusb_fill_control_transfer(t, handle_, job->buffer.data(), &LibusbHandle::finished, job, timeout);
    } else {
      // The job keeps the bytes alive while the transfer runs. `t` holds a bare pointer into the
      // buffer, so it must not be resized after the fill.
      job->buffer = std::move(transfer.data);
      const int size = static_cast<int>(job->buffer.size());
      if (transfer.kind == UsbKind::Bulk) {
        libusb_fill_bulk_transfer(t, handle_, transfer.endpoint, job->buffer.data(), size, &LibusbHandle::finished, job,
                                  timeout);
      } else {
        libusb_fill_interrupt_transfer(t, handle_, transfer.endpoint, job->buffer.data(), size,
                                       &LibusbHandle::finished, job, timeout);
      }
    }
    job->in = in;
    const int r = libusb_submit_transfer(t);
    if (r != 0) {
      // libusb does not call back for a transfer it refused, so nothing else would free these.
      delete job;
      libusb_free_transfer(t);
      return status_of_error(r);
    }
    pending_.push_back(t);
    return UsbStatus::Ok;
  }

  // The zero time makes libusb handle what is ready and return at once. The callbacks put their
  // results in `finished_`, which may also hold ends collected during a blocking `control`, since
  // that call handles events too. Results are appended to `done`, which is not cleared.
  void reap(std::vector<UsbDone>& done) override {
    timeval zero{0, 0};
    libusb_handle_events_timeout_completed(context_, &zero, nullptr);
    for (UsbDone& d : finished_) done.push_back(std::move(d));
    finished_.clear();
  }

  void wait_ms(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

 private:
  struct Job {
    LibusbHandle* owner;
    unsigned tag;
    bool control;
    std::vector<std::uint8_t> buffer;
    bool in = false;
  };

  // Runs inside libusb's event handling, once for each accepted transfer, whether it completed,
  // failed or was cancelled.
  static void LIBUSB_CALL finished(libusb_transfer* t) {
    auto* job = static_cast<Job*>(t->user_data);
    LibusbHandle* self = job->owner;
    UsbDone d;
    d.tag = job->tag;
    d.status = status_of_transfer(t->status);
    // `actual_length` leaves out the setup packet, so a control read's data starts 8 bytes into
    // the buffer. Bytes that came before a timeout are passed on along with that status.
    if (job->in && t->actual_length > 0) {
      const std::size_t skip = job->control ? LIBUSB_CONTROL_SETUP_SIZE : 0;
      const std::size_t n = static_cast<std::size_t>(t->actual_length);
      if (skip + n <= job->buffer.size()) {
        d.data.assign(job->buffer.begin() + static_cast<std::ptrdiff_t>(skip),
                      job->buffer.begin() + static_cast<std::ptrdiff_t>(skip + n));
      }
    }
    self->finished_.push_back(std::move(d));
    // The destructor waits on this list, so the entry has to go before `t` is freed.
    std::erase(self->pending_, t);
    delete job;
    libusb_free_transfer(t);
  }

  libusb_context* context_;
  libusb_device_handle* handle_;
  int interface_;
  std::vector<libusb_transfer*> pending_;
  std::vector<UsbDone> finished_;
};

// The transfer type is in the low two bits; 0x03, for example, is Interrupt.
UsbKind kind_of(std::uint8_t attributes) {
  switch (attributes & LIBUSB_TRANSFER_TYPE_MASK) {
    case LIBUSB_TRANSFER_TYPE_INTERRUPT: return UsbKind::Interrupt;
    case LIBUSB_TRANSFER_TYPE_CONTROL: return UsbKind::Control;
    default: return UsbKind::Bulk;
  }
}

class LibusbBackend : public UsbBackend {
 public:
  explicit LibusbBackend(libusb_context* context) : context_(context) {}
  // Handles from `open` use this context, so they must be gone before the backend is.
  ~LibusbBackend() override { libusb_exit(context_); }

  std::vector<UsbDeviceInfo> devices() override {
    std::vector<UsbDeviceInfo> out;
    libusb_device** list = nullptr;
    // On failure `n` is negative and `list` stays null: the loop does not run and the result is
    // empty.
    const ssize_t n = libusb_get_device_list(context_, &list);
    for (ssize_t i = 0; i < n; ++i) {
      UsbDeviceInfo info;
      if (describe(list[i], info)) out.push_back(std::move(info));
    }
    if (list) libusb_free_device_list(list, 1);
    return out;
  }

  // UsbDeviceInfo keeps no libusb pointer, so the device is looked up again by bus and address.
  // One that was unplugged, or came back under another address, is not found and gives Gone.
  std::unique_ptr<UsbHandle> open(const UsbDeviceInfo& info, UsbOpenFailure& failure, std::string& error) override {
    const std::string name = usb_adapter_name(info);
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context_, &list);
    libusb_device* device = nullptr;
    for (ssize_t i = 0; i < n; ++i) {
      if (libusb_get_bus_number(list[i]) == info.bus && libusb_get_device_address(list[i]) == info.address) {
        device = list[i];
      }
    }
    libusb_device_handle* handle = nullptr;
    const int r = device ? libusb_open(device, &handle) : LIBUSB_ERROR_NO_DEVICE;
    // An open handle holds its own reference to the device, so the list can go before the result
    // is looked at.
    if (list) libusb_free_device_list(list, 1);
    if (r != 0) {
      failure = r == LIBUSB_ERROR_ACCESS ? UsbOpenFailure::Access
                : r == LIBUSB_ERROR_NO_DEVICE ? UsbOpenFailure::Gone : UsbOpenFailure::Other;
      error = "cannot open " + name + ": " + libusb_strerror(static_cast<libusb_error>(r));
      return nullptr;
    }
    // A kernel driver bound to the interface is detached by the claim and attached again by the
    // release in the destructor. The result is ignored because some platforms lack this; the claim
    // then decides.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int c = libusb_claim_interface(handle, info.interface);
    if (c != 0) {
      failure = c == LIBUSB_ERROR_BUSY ? UsbOpenFailure::Busy
                : c == LIBUSB_ERROR_NO_DEVICE ? UsbOpenFailure::Gone
                : c == LIBUSB_ERROR_ACCESS ? UsbOpenFailure::Access : UsbOpenFailure::Other;
      error = "cannot claim " + name + ": " + libusb_strerror(static_cast<libusb_error>(c));
      // No LibusbHandle owns the handle yet, so it is closed here.
      libusb_close(handle);
      return nullptr;
    }
    return std::make_unique<LibusbHandle>(context_, handle, info.interface);
  }

 private:
  // False only when the device descriptor cannot be read. Without a configuration the interface
  // fields and endpoints keep their defaults, and a failed serial number read leaves `serial`
  // empty.
  bool describe(libusb_device* device, UsbDeviceInfo& info) {
    libusb_device_descriptor dd{};
    if (libusb_get_device_descriptor(device, &dd) != 0) return false;
    info.vendor = dd.idVendor;
    info.product = dd.idProduct;
    info.bus = libusb_get_bus_number(device);
    info.address = libusb_get_device_address(device);
    libusb_config_descriptor* config = nullptr;
    // A device that is not configured has no active configuration; its first one is read instead.
    if (libusb_get_active_config_descriptor(device, &config) != 0 &&
        libusb_get_config_descriptor(device, 0, &config) != 0) {
      config = nullptr;
    }
    if (config) {
      // The IrDA bridge interface when there is one, else the first.
      const libusb_interface_descriptor* chosen = nullptr;
      for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting < 1) continue;
        const libusb_interface_descriptor* alt = &itf.altsetting[0];
        // The first usable interface stands unless a later one is the bridge class, which replaces
        // it and ends the search.
        if (!chosen) chosen = alt;
        if (alt->bInterfaceClass == 0xFE && alt->bInterfaceSubClass == 0x02) {
          chosen = alt;
          break;
        }
      }
      if (chosen) {
        info.interface = chosen->bInterfaceNumber;
        info.interface_class = chosen->bInterfaceClass;
        info.interface_subclass = chosen->bInterfaceSubClass;
        for (int e = 0; e < chosen->bNumEndpoints; ++e) {
          const libusb_endpoint_descriptor& ep = chosen->endpoint[e];
          info.endpoints.push_back({ep.bEndpointAddress, kind_of(ep.bmAttributes), ep.wMaxPacketSize});
        }
      }
      libusb_free_config_descriptor(config);
    }
    // Reading the serial number means opening the device, so only known families are opened. The
    // family check takes `info`, so this follows the filling of the interface fields.
    if (usb_family_for(info) && dd.iSerialNumber) {
      libusb_device_handle* h = nullptr;
      if (libusb_open(device, &h) == 0) {
        unsigned char text[128] = {};
        const int n = libusb_get_string_descriptor_ascii(h, dd.iSerialNumber, text, sizeof text - 1);
        if (n > 0) info.serial.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n));
        libusb_close(h);
      }
    }
    return true;
  }

  libusb_context* context_;
};

}  // namespace

// On success the backend owns the context and ends it; on failure there is none to end, and
// `error` says why.
std::unique_ptr<UsbBackend> make_libusb_backend(std::string& error) {
  libusb_context* context = nullptr;
  const int r = libusb_init(&context);
  if (r != 0) {
    error = std::string("no USB infrared adapter found (libusb cannot start: ") +
            libusb_strerror(static_cast<libusb_error>(r)) + ")";
    return nullptr;
  }
  return std::make_unique<LibusbBackend>(context);
}

}  // namespace line
