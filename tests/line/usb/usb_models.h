// Models of the USB infrared adapters behind the USB seam, each written
// from its adapter's documentation (docs/dongles.md, "USB adapters"), not
// from the family that drives it. A model keeps its own IR medium, where the
// simulated phone is; it sends what the host gives it onto that medium at
// its speed, byte after byte in machine time, and hands what it hears back
// the way its adapter does. Whatever the host does that the adapter's
// documentation does not allow is written to `errors()`; control requests
// go to `log()` in order.
#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line/ir_medium.h"
#include "line/sir_codec.h"
#include "line/usb/usb_line.h"
#include "pc/machine.h"

namespace usb_model {

using line::UsbDone;
using line::UsbKind;
using line::UsbSetup;
using line::UsbStatus;
using line::UsbTransfer;
using Bytes = std::vector<std::uint8_t>;

// Pads with zeros to `digits` but does not cut: hex(5, 4) gives "0005", and a value too wide for
// the field comes out whole.
inline std::string hex(unsigned v, int digits) {
  std::ostringstream s;
  s << std::hex;
  s.width(digits);
  s.fill('0');
  s << v;
  return s.str();
}

// The order is request type, request, value, index, so a write of 1 to register 3 reads "40 03
// 0001 0003". The callers that log it append the data size, and tests compare the whole line.
inline std::string setup_text(const UsbSetup& s) {
  return hex(s.request_type, 2) + " " + hex(s.request, 2) + " " + hex(s.value, 4) + " " + hex(s.index, 4);
}

// The host's side and the phone's side meet here. OUT transfers go through on_out() to emit() and
// onto the air; light from the air goes through ir_receive() to on_air(), where the derived model
// stores it until a pending IN transfer collects it in reap(). The model has no thread of its own:
// the host sees completions only when it calls reap().
class AdapterModel : public line::UsbHandle, public line::IrEndpoint {
 public:
  // power_up() is not called here, because a base constructor cannot reach a derived override. A
  // model that needs it before first use calls it itself.
  AdapterModel(pc::Machine& machine, line::UsbDeviceInfo info) : machine_(machine), info_(std::move(info)) {
    air_.join(this);
  }
  ~AdapterModel() override { air_.leave(this); }

  const line::UsbDeviceInfo& info() const { return info_; }
  line::IrMedium& air() { return air_; }
  const std::vector<std::string>& errors() const { return errors_; }
  const std::vector<std::string>& log() const { return log_; }
  std::uint32_t speed() const { return speed_; }
  // Speeds the model was set to, in order.
  const std::vector<std::uint32_t>& speeds_set() const { return speeds_set_; }
  // Frames sent onto the air, with the speed they went at.
  struct Sent {
    Bytes bytes;  // the SIR bytes
    std::uint32_t speed;
  };
  const std::vector<Sent>& sent() const { return sent_; }
  bool unplugged() const { return unplugged_; }

  // The device goes away: everything under way ends with "no device".
  void unplug() {
    // Set first, so that from here on control() and submit() answer "no device". Completions
    // already in `done_` keep their own status, and the ended reads come behind them at the next
    // reap().
    unplugged_ = true;
    for (UsbTransfer& t : pending_in_) done_.push_back({t.tag, UsbStatus::NoDevice, {}});
    pending_in_.clear();
  }
  // It comes back, freshly powered.
  void plug_in() {
    unplugged_ = false;
    // Cleared before power_up(), because a model with a fixed speed sets it there; the other order
    // would leave that model without a speed. The logs, errors and sent frames survive a replug.
    speed_ = 0;
    power_up();
  }

  // What the bus takes: a control transfer at least half a millisecond (its
  // stages in one or two of the bus's 1 ms frames), a frame sent in a bulk
  // transfer leaves the adapter in the next frame of the bus.
  static constexpr pc::Nanos kControlTime = 500 * pc::kMicrosecond;
  static constexpr pc::Nanos kBulkLatency = pc::kMillisecond;

  // ---- line::UsbHandle
  UsbStatus control(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t* length) override {
    // Tested before the time is spent and the log is written, so a request to an absent device
    // costs no time and leaves no log entry.
    if (unplugged_) return UsbStatus::NoDevice;
    bus_time(kControlTime);
    log_.push_back(setup_text(setup) + " " + std::to_string(data.size()));
    // Stays 0 unless the model sets it, so a write or a stalled request reports no bytes. The
    // caller may pass a null `length`.
    std::size_t n = 0;
    const UsbStatus status = on_control(setup, data, n);
    if (length) *length = n;
    return status;
  }
  // Only a missing device fails here. What the model thinks of an OUT transfer is reported in its
  // completion, so a stalled one still returns Ok and shows its status at the next reap().
  UsbStatus submit(UsbTransfer t) override {
    if (unplugged_) return UsbStatus::NoDevice;
    const bool in = t.kind == UsbKind::Control ? (t.setup.request_type & line::USB_DIR_IN) != 0
                                                : (t.endpoint & line::USB_DIR_IN) != 0;
    if (t.kind == UsbKind::Control) log_.push_back(setup_text(t.setup) + " " + std::to_string(t.data.size()));
    if (in) {
      // Whether a read can be served, and even whether it is addressed properly, is not looked at
      // until reap().
      pending_in_.push_back(std::move(t));
      return UsbStatus::Ok;
    }
    // The model acts on the data at once, so its settings change in the order of submission; only
    // the light it sends is delayed, by emit().
    const UsbStatus status = on_out(t);
    done_.push_back({t.tag, status, {}});
    return UsbStatus::Ok;
  }
  // The host let the device work this long (the model's time does not move).
  void wait_ms(int milliseconds) override { waited_ms_ += milliseconds; }
  int waited_ms() const { return waited_ms_; }
  // Appends to `done` without clearing it. Reads are offered data in the order they were
  // submitted, and each on_in() that returns true has consumed its data, so two waiting reads get
  // consecutive frames. Reads with nothing to take stay queued for the next call.
  void reap(std::vector<UsbDone>& done) override {
    for (auto it = pending_in_.begin(); it != pending_in_.end();) {
      Bytes data;
      if (on_in(*it, data)) {
        done_.push_back({it->tag, UsbStatus::Ok, std::move(data)});
        it = pending_in_.erase(it);
      } else {
        ++it;
      }
    }
    // Completions left by submit() or unplug() come before the reads that ended just now.
    for (UsbDone& d : done_) done.push_back(std::move(d));
    done_.clear();
  }

  // ---- line::IrEndpoint: the phone's light
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    // Light at another speed than the model's is noise to it: a byte sent at 9600 bit/s to a model
    // at 115200 goes to on_air_garbled(). The separate test for 0 keeps a model without a speed
    // deaf whatever rate the sender gives.
    if (speed_ == 0 || bits_per_second != speed_) {
      on_air_garbled();
      return;
    }
    on_air(byte);
  }

 protected:
  // Puts the state back to that of a fresh power supply. plug_in() calls it; an override further
  // down should call its parent's, as the parent may hold received bytes.
  virtual void power_up() {}
  // `n` arrives as 0 and must be set to the number of bytes written into `data`. A request the
  // model does not know is recorded with error() and stalled.
  virtual UsbStatus on_control(const UsbSetup& setup, std::span<std::uint8_t> data, std::size_t& n) = 0;
  // Runs inside submit(). The returned status becomes the status of the transfer's completion.
  virtual UsbStatus on_out(const UsbTransfer& t) = 0;
  // True when the IN transfer `t` ends now, with `data`.
  virtual bool on_in(const UsbTransfer& t, Bytes& data) = 0;
  // Called only for bytes that came at the model's own speed.
  virtual void on_air(std::uint8_t byte) = 0;
  virtual void on_air_garbled() {}

  void error(const std::string& what) { errors_.push_back(what); }
  // Records repeats too: setting 9600 twice gives two entries in speeds_set().
  void set_speed(std::uint32_t s) {
    speed_ = s;
    speeds_set_.push_back(s);
  }
  // Sends SIR bytes onto the air at the model's speed, after what is going out.
  void emit(const Bytes& bytes) {
    if (speed_ == 0) {
      error("a frame before the speed was set");
      return;
    }
    // The frame counts as sent as soon as it is queued, so a test can look at sent() without
    // letting machine time run.
    sent_.push_back({bytes, speed_});
    const pc::Nanos step = line::IrMedium::byte_time(speed_);
    // An idle model starts one bulk latency from now, a busy one right after its last byte. With
    // byte time b, a frame queued at time T on an idle model delivers its bytes at T + 1 ms + b, T
    // + 1 ms + 2b and so on; a second frame queued meanwhile goes on from there without a gap.
    pc::Nanos at = std::max(machine_.clock.now() + kBulkLatency, tx_free_);
    // Copied because the speed may change before the events run; bytes already queued still go out
    // at the old speed.
    const std::uint32_t s = speed_;
    for (std::uint8_t b : bytes) {
      at += step;
      // The event holds `this`, so the model has to live for as long as machine time can still
      // reach its queued bytes.
      machine_.scheduler.at(at, [this, b, s] { air_.transmit(this, b, s); });
    }
    tx_free_ = at;
  }

  // The program's thread waits for a transfer that the host makes it wait
  // for: machine time in virtual time, host time in real time.
  void bus_time(pc::Nanos d) {
    if (machine_.clock.is_virtual()) {
      machine_.spend(d);
    } else {
      std::this_thread::sleep_for(std::chrono::nanoseconds(d));
    }
  }

  pc::Machine& machine_;
  line::UsbDeviceInfo info_;
  // Each model has a medium of its own, so phones and models of different tests cannot hear each
  // other.
  line::IrMedium air_;
  // 0 means not set yet: emit() then refuses frames and ir_receive() treats all light as garbled.
  std::uint32_t speed_ = 0;

 private:
  std::vector<std::string> errors_, log_;
  std::vector<std::uint32_t> speeds_set_;
  std::vector<Sent> sent_;
  // Kept whole, because on_in() needs the endpoint, the setup and the size of the buffer.
  std::deque<UsbTransfer> pending_in_;
  std::vector<UsbDone> done_;
  // Machine time at which the last queued byte has gone out. A time in the past means the air is
  // free.
  pc::Nanos tx_free_ = 0;
  int waited_ms_ = 0;
  bool unplugged_ = false;
};

// Raw SIR received from the air, kept for the host.
class RawAirModel : public AdapterModel {
 public:
  using AdapterModel::AdapterModel;

 protected:
  void power_up() override { heard_.clear(); }
  void on_air(std::uint8_t byte) override { heard_.push_back(byte); }
  // Takes from the front and leaves the rest for the next read: with 10 bytes heard and `most` 7,
  // one call gives 7 and the next 3. Frame borders play no part, so a frame may be split over
  // reads or share one with its neighbour.
  Bytes take_heard(std::size_t most) {
    const std::size_t n = std::min(most, heard_.size());
    Bytes out(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(n));
    heard_.erase(heard_.begin(), heard_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }
  // Fills whether or not the host has a read pending, so bytes heard between two reads are not
  // lost.
  std::deque<std::uint8_t> heard_;
};

// ---- the USB IrDA Bridge Device class ------------------------------------------------

class BridgeClassModel : public AdapterModel {
 public:
  // `header` 1 for the class, 3 for SigmaTel's STIr4210/4220.
  BridgeClassModel(pc::Machine& machine, line::UsbDeviceInfo info, std::size_t header)
      : AdapterModel(machine, std::move(info)), header_(header) {}
  int extra_bofs() const { return extra_bofs_; }
  std::uint64_t dropped_bad_fcs() const { return dropped_bad_; }

 protected:
  // The members' initial values describe the same state, as the constructor does not call this.
  // After a replug the host has to read the class descriptor again before it sends.
  void power_up() override {
    descriptor_read_ = false;
    extra_bofs_ = 12;
    // A new deframer forgets a frame that was cut off by the unplugging.
    reader_ = line::sir::Deframer{};
    frames_.clear();
  }
  UsbStatus on_control(const UsbSetup& s, std::span<std::uint8_t> data, std::size_t& n) override {
    // The one request accepted: the class descriptor, asked of this interface. The size test
    // guarantees room for the 12 bytes copied below.
    if (s.request_type == line::USB_CLASS_IF_IN && s.request == 0x06 && s.value == 0 &&
        s.index == info_.interface && data.size() >= 12) {
      // bLength, type 0x21, class revision 1.0, data sizes, window, turnaround,
      // wBaudRate 2400..115200, extra BOFs (any), sniff, unicast list.
      const std::array<std::uint8_t, 12> desc{12, 0x21, 0x00, 0x01, 0x3F, 0x01, 0x01, 0x3F, 0x00, 0xFF, 0, 1};
      std::copy(desc.begin(), desc.end(), data.begin());
      n = desc.size();
      descriptor_read_ = true;
      return UsbStatus::Ok;
    }
    error("control request " + setup_text(s) + " is not the class's");
    return UsbStatus::Stall;
  }
  UsbStatus on_out(const UsbTransfer& t) override {
    if (t.kind != UsbKind::Bulk || t.endpoint != 0x01) {
      error("OUT transfer not on the bulk OUT endpoint");
      return UsbStatus::Stall;
    }
    // Recorded but not refused, so that the rest of the transfer is still checked and sent.
    if (!descriptor_read_) error("a bulk transfer before the class descriptor was read");
    // Has to come before the header bytes are read; `header_` is at least 1, so `t.data[0]` exists
    // from here on.
    if (t.data.size() < header_) {
      error("a transfer shorter than its header");
      return UsbStatus::Stall;
    }
    static constexpr std::array<std::uint32_t, 7> kSpeeds{0, 2400, 9600, 19200, 38400, 57600, 115200};
    // Indexed by the code in the header's high half. Code 0 means "as before", so the -1 is a
    // placeholder that is never applied.
    static constexpr std::array<int, 9> kBofs{-1, 48, 24, 12, 6, 3, 2, 1, 0};
    // Low half the speed, high half the extra BOFs. For example 0x32 is speed code 2, 9600 bit/s,
    // and BOF code 3, 12 extra.
    const unsigned speed_code = t.data[0] & 0x0F, bofs_code = t.data[0] >> 4;
    if (speed_code >= kSpeeds.size() || bofs_code >= kBofs.size()) {
      error("header byte " + hex(t.data[0], 2) + " has no meaning");
      return UsbStatus::Stall;
    }
    // Both settings are applied before the frame is sent, so a header governs the frame it comes
    // with. Code 0 leaves a setting as an earlier transfer left it.
    if (speed_code) set_speed(kSpeeds[speed_code]);
    if (bofs_code) extra_bofs_ = kBofs[bofs_code];
    Bytes frame(t.data.begin() + static_cast<std::ptrdiff_t>(header_), t.data.end());
    // In the three-byte header the second byte says whether the last byte of the transfer is
    // padding.
    if (header_ == 3) {
      if (t.data[1] == 1) {
        // The pad is still counted here: a 128-byte frame arrives as 129 bytes, and 129 % 128 is
        // 1. The pad is then removed so that it does not go onto the air.
        if (frame.empty() || frame.size() % 128 != 1) error("a pad byte where none belongs");
        if (!frame.empty()) frame.pop_back();
      } else if (!frame.empty() && frame.size() % 128 == 0 && frame.size() % 512 != 0) {
        // Frames of 128, 256 or 384 bytes need the pad; one of 512 is let through without it.
        error("a frame of a multiple of 128 bytes without its pad byte");
      }
    }
    // A transfer with the header alone changes the settings and sends nothing. The device does the
    // SIR framing itself, with one BOF more than the extra ones: 12 extra give 13.
    if (!frame.empty()) emit(line::sir::wrap_frame(frame, extra_bofs_ + 1));
    return UsbStatus::Ok;
  }
  bool on_in(const UsbTransfer& t, Bytes& data) override {
    if (t.kind != UsbKind::Bulk || t.endpoint != 0x82) {
      error("IN transfer not on the bulk IN endpoint");
      data.clear();
      // A misdirected read ends at once with no data; returning false would leave it pending and
      // repeat the error at every reap().
      return true;
    }
    if (frames_.empty()) return false;
    data = std::move(frames_.front());
    frames_.pop_front();
    return true;
  }
  void on_air(std::uint8_t byte) override {
    // True only on the byte that completes a frame; until then the deframer keeps what it has.
    if (!reader_.take(byte)) return;
    const line::sir::Frame& f = reader_.frame();
    if (!f.fcs_good) {
      ++dropped_bad_;  // the device checks the FCS and keeps only good frames
      return;
    }
    // The host gets as many header bytes as it has to send, here all zero, then the frame without
    // its two FCS bytes, which the device has already checked.
    Bytes packet(header_, 0);
    packet.insert(packet.end(), f.bytes.begin(), f.bytes.end() - 2);
    frames_.push_back(std::move(packet));
  }
  // Passed on so that a byte lost in the middle of a frame is known to the deframer and not
  // silently left out.
  void on_air_garbled() override { reader_.garbled(); }

 private:
  // Size of the header in both directions; the value 3 also turns on the pad byte rules in
  // on_out().
  std::size_t header_;
  bool descriptor_read_ = false;
  int extra_bofs_ = 12;
  line::sir::Deframer reader_;
  std::deque<Bytes> frames_;
  std::uint64_t dropped_bad_ = 0;
};

// ---- SigmaTel STIr4200 ------------------------------------------------------------------

class Stir4200Model : public RawAirModel {
 public:
  using RawAirModel::RawAirModel;
  // `r` is not checked and must be 0 to 15.
  std::uint8_t reg(int r) const { return regs_[static_cast<std::size_t>(r)]; }
  // The next `reads` FIFOCTL reads find the FIFO still sending 16 bytes.
  void fifo_sending(int reads) { fifo_busy_reads_ = reads; }
  int fifo_clears() const { return fifo_clears_; }

 protected:
  UsbStatus on_control(const UsbSetup& s, std::span<std::uint8_t> data, std::size_t& n) override {
    // A register write has no data stage: the index names the register and the value carries the
    // byte, which is why both are range checked.
    if (s.request_type == line::USB_VENDOR_OUT && s.request == 0x03 && s.index < 16 && s.value < 256) {
      regs_[s.index] = static_cast<std::uint8_t>(s.value);
      // Clearing the FIFO also ends the simulated sending, so the next FIFOCTL read finds it
      // empty.
      if (s.index == 5 && (s.value & 0x08)) {
        ++fifo_clears_;
        fifo_busy_reads_ = 0;
        return UsbStatus::Ok;
      }
      // FIFOCTL writes stay out of the history, so they cannot break up the speed sequence that is
      // checked on CTRL2.
      if (s.index == 5) return UsbStatus::Ok;
      writes_.push_back({static_cast<int>(s.index), static_cast<std::uint8_t>(s.value)});
      if (s.index == 4) speed_sequence_done();
      return UsbStatus::Ok;
    }
    if (s.request_type == line::USB_VENDOR_IN && s.request == 0x01 && s.index < 16) {
      // FIFOCTL reads: the FIFO is empty (what was sent left at once),
      // unless the test keeps it sending (DIR, 16 bytes still in it).
      const bool sending = s.index == 5 && fifo_busy_reads_ > 0;
      // Counted per request, not per byte, and only when the read starts at FIFOCTL; a read that
      // merely runs over it reports an empty FIFO.
      if (sending) --fifo_busy_reads_;
      for (std::size_t i = 0; i < data.size(); ++i) {
        const std::size_t r = s.index + i;
        // FIFOCTL and the two count bytes after it are made up here, the others come from the
        // stored registers. A three-byte read at 5 gives 04 00 00 when empty and 10 10 00 while
        // sending. Reads running past register 15 repeat that register.
        data[i] = r == 5 ? (sending ? 0x10 : 0x04) : r == 6 ? (sending ? 16 : 0) : r == 7 ? 0 : regs_[std::min<std::size_t>(15, r)];
      }
      n = data.size();
      return UsbStatus::Ok;
    }
    error("control request " + setup_text(s) + " is not the STIr4200's");
    return UsbStatus::Stall;
  }
  UsbStatus on_out(const UsbTransfer& t) override {
    if (t.kind != UsbKind::Bulk || t.endpoint != 0x01) {
      error("OUT transfer not on bulk endpoint 1");
      return UsbStatus::Stall;
    }
    // The length is little-endian and leaves out the four header bytes: 20 SIR bytes come as 55 AA
    // 14 00 in a transfer of 24. The size test comes first, so a short transfer is not indexed.
    if (t.data.size() < 4 || t.data[0] != 0x55 || t.data[1] != 0xAA ||
        static_cast<std::size_t>(t.data[2] | t.data[3] << 8) != t.data.size() - 4) {
      error("a transmit block without its 55 AA length header");
      return UsbStatus::Stall;
    }
    // Sent as it is: with this adapter the host does the BOFs, the escaping and the FCS.
    emit(Bytes(t.data.begin() + 4, t.data.end()));
    return UsbStatus::Ok;
  }
  bool on_in(const UsbTransfer& t, Bytes& data) override {
    if (t.kind != UsbKind::Bulk || t.endpoint != 0x82) {
      error("IN transfer not on bulk endpoint 2");
      return true;
    }
    if (heard_.empty()) return false;
    // Raw bytes up to the size of the host's buffer; what does not fit waits for the next read.
    data = take_heard(t.data.size());
    return true;
  }

 private:
  struct Write {
    int reg;
    std::uint8_t value;
  };
  // The speed is set by the whole documented sequence, ending with CTRL2.
  void speed_sequence_done() {
    static constexpr std::array<std::pair<std::uint8_t, std::uint32_t>, 6> kPdclk{
        {{0xDF, 2400}, {0x77, 9600}, {0x3B, 19200}, {0x1D, 38400}, {0x13, 57600}, {0x09, 115200}}};
    const std::size_t n = writes_.size();
    const bool order = n >= 7 && writes_[n - 7].reg == 3 && writes_[n - 7].value == 0x01 && writes_[n - 6].reg == 8 &&
                       writes_[n - 6].value == 0x15 && writes_[n - 5].reg == 2 && writes_[n - 4].reg == 1 &&
                       writes_[n - 3].reg == 3 && writes_[n - 3].value == 0x80 && writes_[n - 2].reg == 3 &&
                       (writes_[n - 2].value & 0x80) == 0;
    // Emptied whether the order was right or not, so each speed change has to bring the complete
    // sequence again.
    writes_.clear();
    if (!order) {
      error("CTRL2 written without the speed sequence before it");
      return;
    }
    std::uint32_t s = 0;
    for (auto [pdclk, speed] : kPdclk) {
      if (pdclk == regs_[2]) s = speed;
    }
    const std::uint8_t mode = regs_[1];
    // Bit 0 of MODE has to be set for 2400 bit/s and clear for every other speed: DF goes with 2B,
    // 77 (9600) with 2A. A PDCLK outside the table leaves `s` at 0 and fails here too.
    if (!s || (mode & 0x2A) != 0x2A || (mode & 0x80) || ((mode & 0x01) != 0) != (s == 2400)) {
      error("PDCLK " + hex(regs_[2], 2) + " with MODE " + hex(mode, 2) + " is no SIR speed");
      return;
    }
    set_speed(s);
  }

  std::array<std::uint8_t, 16> regs_{};
  // Register writes since the last one to CTRL2, FIFOCTL excepted, in the order they came.
  std::vector<Write> writes_;
  int fifo_busy_reads_ = 0;
  int fifo_clears_ = 0;
};

// ---- MosChip MCS7780 ------------------------------------------------------------------------

class Mcs7780Model : public RawAirModel {
 public:
  using RawAirModel::RawAirModel;
  std::uint16_t reg(int r) const { return regs_[static_cast<std::size_t>(r)]; }

 protected:
  // Bits of register 0, the mode register; the pair below belongs to register 2, the
  // transceiver's.
  static constexpr std::uint16_t RESET = 0x8000, DRIVER = 0x0200, FIR = 0x0001, DTD = 0x0400, SIPEN = 0x1000;
  static constexpr std::uint16_t MODE0 = 0x0001, CONF = 0x0004;

  void power_up() override {
    RawAirModel::power_up();
    regs_ = {};
    // Starting in reset means that nothing takes effect until the host clears RESET, which is what
    // write() waits for.
    regs_[0] = RESET | 0x0100;  // in reset, PLL powered down
    vishay_ = 0;
  }
  UsbStatus on_control(const UsbSetup& s, std::span<std::uint8_t> data, std::size_t& n) override {
    // The first request does the power-up that the constructor could not. The flag then stays set,
    // or each request would wipe the registers again.
    if (!powered_) {
      power_up();
      powered_ = true;
    }
    if (s.request_type == line::USB_VENDOR_IN && s.request == 0x0F && s.index < 8 && data.size() == 2) {
      // Registers are 16 bits wide and are read low byte first; a write carries the whole word in
      // the setup packet and has no data stage.
      data[0] = static_cast<std::uint8_t>(regs_[s.index]);
      data[1] = static_cast<std::uint8_t>(regs_[s.index] >> 8);
      n = 2;
      return UsbStatus::Ok;
    }
    if (s.request_type == line::USB_VENDOR_OUT && s.request == 0x0E && s.index < 8 && data.empty()) {
      write(s.index, s.value);
      return UsbStatus::Ok;
    }
    error("control request " + setup_text(s) + " is not the MCS7780's");
    return UsbStatus::Stall;
  }
  UsbStatus on_out(const UsbTransfer& t) override {
    if (t.kind != UsbKind::Bulk || (t.endpoint & 0x80)) {
      error("OUT transfer not on the bulk OUT endpoint");
      return UsbStatus::Stall;
    }
    // Unlike the STIr4200's, this length counts its own two bytes: 20 SIR bytes come with the word
    // 16 00, which is 22.
    if (t.data.size() < 2 || static_cast<std::size_t>(t.data[0] | t.data[1] << 8) != t.data.size()) {
      error("a transmit block whose length word is not its length");
      return UsbStatus::Stall;
    }
    emit(Bytes(t.data.begin() + 2, t.data.end()));
    return UsbStatus::Ok;
  }
  // One frame per transfer, without BOF and EOF.
  bool on_in(const UsbTransfer& t, Bytes& data) override {
    if (t.kind != UsbKind::Bulk || !(t.endpoint & 0x80)) {
      error("IN transfer not on the bulk IN endpoint");
      return true;
    }
    if (frames_.empty()) return false;
    data = std::move(frames_.front());
    frames_.pop_front();
    return true;
  }
  void on_air(std::uint8_t byte) override {
    // Every BOF starts the body afresh, so extra BOFs add nothing and a new frame replaces an
    // unfinished one.
    if (byte == 0xC0) {
      body_.clear();
      in_frame_ = true;
    } else if (byte == 0xC1) {
      // Only a body between a BOF and an EOF is kept. Escape sequences and the FCS stay in it as
      // they were heard; undoing and checking them is left to the host.
      if (in_frame_ && !body_.empty()) frames_.push_back(body_);
      body_.clear();
      in_frame_ = false;
    } else if (in_frame_) {
      body_.push_back(byte);
    }
  }
  // Gives up the current frame; what follows is ignored until the next BOF, which also empties the
  // body.
  void on_air_garbled() override { in_frame_ = false; }

 private:
  // Follows the transceiver's set-up on register 2 and starts the chip on register 0; other
  // registers are just stored.
  void write(std::uint16_t reg, std::uint16_t value) {
    if (reg == 2) {
      // The Vishay transceiver's mode change: MODE0 high with CONF, then
      // MODE0 low, then CONF low.
      const bool conf = value & CONF, mode0 = value & MODE0;
      // A first step is accepted in any state, so a host can start over after a mistake. Writing
      // 0005, 0004 and 0000 takes the state through 1, 2 and 3, while going from 0005 straight to
      // 0000 gives -1.
      if (conf && mode0 && !(value & 0x0082)) vishay_ = 1;
      else if (conf && !mode0) vishay_ = vishay_ == 1 ? 2 : -1;
      else if (!conf && vishay_ == 2) vishay_ = 3;
      else if (!conf && vishay_ > 0 && vishay_ < 3) vishay_ = -1;
    }
    // Read before the store, since only the old value shows whether RESET was set or the speed
    // bits differ.
    const std::uint16_t before = regs_[0];
    regs_[reg] = value;
    if (reg != 0) return;
    // The mode takes effect when RESET goes from set to clear, or when the speed bits change with
    // RESET clear. Writing the same mode again does nothing.
    if (!(value & RESET) && (before & RESET || (value & 0x00E0) != (before & 0x00E0))) take_mode();
  }
  // Clearing RESET makes the settings take.
  void take_mode() {
    const std::uint16_t mode = regs_[0];
    if (!(mode & DRIVER) || (mode & FIR) || !(mode & DTD) || !(mode & SIPEN)) {
      error("MODE " + hex(mode, 4) + " leaves the chip out of SIR mode");
      return;
    }
    // Recorded without giving up, so the speed is still set and later steps can be tested.
    if (vishay_ != 3) error("the transceiver was not set up (XCVR sequence)");
    static constexpr std::array<std::uint32_t, 8> kSpeeds{2400, 9600, 19200, 38400, 57600, 115200, 0, 0};
    // Bits 5 to 7 hold the speed code: 0020 is code 1, 9600 bit/s, and 00A0 is code 5, 115200.
    // Codes 6 and 7 are 0 in the table and are refused below.
    const std::uint32_t s = kSpeeds[(mode >> 5) & 7];
    if (!s) {
      error("a speed code beyond SIR");
      return;
    }
    set_speed(s);
  }

  std::array<std::uint16_t, 8> regs_{};
  bool powered_ = false;
  // Progress of the transceiver's set-up: 0 not begun, 1 and 2 under way, 3 complete, -1 done in
  // the wrong order.
  int vishay_ = 0;
  Bytes body_;
  bool in_frame_ = false;
  std::deque<Bytes> frames_;
};

// ---- KingSun / DonShine -----------------------------------------------------------------------

class KingsunModel : public RawAirModel {
 public:
  KingsunModel(pc::Machine& machine, line::UsbDeviceInfo info) : RawAirModel(machine, std::move(info)) {
    // Needed here because no request sets this adapter's speed: left at 0, it would refuse every
    // frame and hear nothing.
    power_up();
  }

 protected:
  void power_up() override {
    RawAirModel::power_up();
    // Assigned directly, so this speed does not appear in speeds_set().
    speed_ = 9600;  // no known way to change it
  }
  UsbStatus on_control(const UsbSetup& s, std::span<std::uint8_t>, std::size_t&) override {
    error("control request " + setup_text(s) + ": the KingSun takes none");
    return UsbStatus::Stall;
  }
  UsbStatus on_out(const UsbTransfer& t) override {
    if (t.kind != UsbKind::Interrupt || t.endpoint != 0x02) {
      error("OUT transfer not on the interrupt OUT endpoint");
      return UsbStatus::Stall;
    }
    emit(t.data);
    return UsbStatus::Ok;
  }
  // The 8-byte buffer: a count, up to 7 bytes, and what was there before.
  // The very first read finds a buffer never filled.
  bool on_in(const UsbTransfer& t, Bytes& data) override {
    if (t.kind != UsbKind::Interrupt || t.endpoint != 0x81 || t.data.size() != 8) {
      error("IN transfer not an 8-byte read of the interrupt IN endpoint");
      return true;
    }
    // Answered even when nothing was heard. The count 0x36 is far above 7, so the host has to
    // recognise it as no count at all; bytes already heard wait for the next read.
    if (!first_read_done_) {
      first_read_done_ = true;
      data = {0x36, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
      return true;
    }
    if (heard_.empty()) return false;
    const Bytes fresh = take_heard(7);
    buffer_[0] = static_cast<std::uint8_t>(fresh.size());
    // Only the counted bytes are replaced. After a read of 7 bytes, one of 2 still carries five
    // old ones behind them, so the host must go by the count.
    std::copy(fresh.begin(), fresh.end(), buffer_.begin() + 1);
    data.assign(buffer_.begin(), buffer_.end());
    return true;
  }

 private:
  // The initial content includes BOF, EOF and escape values, so a host that reads beyond the count
  // finds frame marks nobody sent.
  std::array<std::uint8_t, 8> buffer_{0, 0xC1, 0x7D, 0xC0, 0xAA, 0xAA, 0xAA, 0xAA};
  bool first_read_done_ = false;
};

// The KingSun speed record on its control request: KS-959 and Dazzle.
inline bool kingsun_speed_request(const UsbSetup& s, std::span<const std::uint8_t> data, std::uint32_t& speed,
                                  std::string& problem) {
  // False means some other request, which the caller goes on to examine. True means a speed
  // record, good or bad: `speed` is valid only if `problem` is still empty.
  if (s.request_type != line::USB_CLASS_IF_OUT || s.request != 0x09 || s.value != 0x0200 || s.index != 0x0001) {
    return false;
  }
  if (data.size() != 8 || data[4] != 0x03 || data[5] || data[6] || data[7]) {
    problem = "a speed record that is not 8 bytes, 8 data bits, no parity";
    return true;
  }
  // Little-endian, so 9600 (0x2580) arrives as 80 25 00 00, followed by 03 00 00 00.
  speed = static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24);
  return true;
}

// ---- KingSun KS-959 -----------------------------------------------------------------------------

class Ks959Model : public RawAirModel {
 public:
  using RawAirModel::RawAirModel;

 protected:
  void power_up() override {
    RawAirModel::power_up();
    // The host counts along from the start of the session, so both sides have to begin at 0 after
    // a replug.
    counter_ = 0;  // the obfuscation counter runs for one session
  }
  UsbStatus on_control(const UsbSetup& s, std::span<std::uint8_t> data, std::size_t&) override {
    std::uint32_t speed = 0;
    std::string problem;
    if (kingsun_speed_request(s, data, speed, problem)) {
      if (!problem.empty()) error(problem);
      else if (speed != 2400 && speed != 9600 && speed != 19200 && speed != 38400 && speed != 57600 && speed != 115200) {
        error("speed " + std::to_string(speed) + " is not one of the adapter's");
      } else {
        set_speed(speed);
      }
      // Ok even for a bad record: the fault shows in errors(), not in the status.
      return UsbStatus::Ok;
    }
    error("control request " + setup_text(s) + " waited for: the KS-959 sends and receives asynchronously");
    return UsbStatus::Stall;
  }
  UsbStatus on_out(const UsbTransfer& t) override {
    if (t.kind == UsbKind::Control) {
      std::uint32_t speed = 0;
      std::string problem;
      if (kingsun_speed_request(t.setup, t.data, speed, problem)) {
        if (problem.empty()) set_speed(speed);
        else error(problem);
        return UsbStatus::Ok;
      }
      // Speed records and data use the same request and differ in the index, 1 for speed and 0 for
      // data. The value is the length of the data piece.
      if (t.setup.request_type == line::USB_CLASS_IF_OUT && t.setup.request == 0x09 && t.setup.index == 0) {
        return piece(t);
      }
    }
    error("OUT transfer that is not the KS-959's control request");
    return UsbStatus::Stall;
  }
  bool on_in(const UsbTransfer& t, Bytes& data) override {
    if (t.kind != UsbKind::Control || t.setup.request_type != line::USB_CLASS_IF_IN || t.setup.request != 0x01 ||
        t.setup.value != 0x0200 || t.setup.index != 0 || t.data.size() != 2048) {
      error("IN transfer that is not the KS-959's receive request");
      return true;
    }
    if (heard_.empty()) return false;
    // Each byte XORed with the session's counter and 0x55; where the counter
    // wraps to 0 the adapter puts a filler byte (0x95 once decoded).
    const Bytes clear = take_heard(2000);
    // 2000 bytes gain at most eight fillers, so the result fits the 2048-byte read.
    for (std::uint8_t b : clear) {
      // Counted up before use: the first byte of a session, say C0, goes out as C0 ^ 01 ^ 55 = 94.
      // The count runs on from one transfer to the next.
      ++counter_;
      if (counter_ == 0) {
        data.push_back(static_cast<std::uint8_t>(0x95 ^ 0x55));
        // Steps over 0, so the byte that met the wrap is sent with counter 1, behind the filler.
        ++counter_;
      }
      data.push_back(static_cast<std::uint8_t>(b ^ counter_ ^ 0x55));
    }
    return true;
  }

 private:
  UsbStatus piece(const UsbTransfer& t) {
    static constexpr std::string_view kKey = "wangshuofei19710";
    const std::size_t length = t.setup.value;
    if (length == 0 || length > 240) error("a piece of " + std::to_string(length) + " bytes");
    // The length is rounded up to a multiple of 8 and 16 more are added: 10 bytes of data make a
    // transfer of 32, 240 make 256. This also ensures that the loop below stays inside the data.
    if (t.data.size() != ((length + 7) & ~std::size_t{7}) + 16) {
      error("a piece of " + std::to_string(length) + " bytes padded to " + std::to_string(t.data.size()));
      return UsbStatus::Stall;
    }
    // One mask serves the whole piece and depends only on the low four bits of its length: length
    // 10 picks index 10 ^ 6 = 12. The index cannot pass 15, the last of the key's 16 characters.
    const std::uint8_t mask = static_cast<std::uint8_t>(kKey[(length & 0x0F) ^ 0x06] ^ 0x55);
    Bytes clear;
    for (std::size_t i = 0; i < length; ++i) clear.push_back(static_cast<std::uint8_t>(t.data[i] ^ mask));
    emit(clear);
    return UsbStatus::Ok;
  }

  // Eight bits wide on purpose: the wrap from 255 to 0 is what places the filler.
  std::uint8_t counter_ = 0;
};

// ---- KingSun Dazzle -------------------------------------------------------------------------------

class DazzleModel : public RawAirModel {
 public:
  using RawAirModel::RawAirModel;

 protected:
  UsbStatus on_control(const UsbSetup& s, std::span<std::uint8_t> data, std::size_t&) override {
    std::uint32_t speed = 0;
    std::string problem;
    if (kingsun_speed_request(s, data, speed, problem)) {
      if (problem.empty()) set_speed(speed);
      else error(problem);
      return UsbStatus::Ok;
    }
    error("control request " + setup_text(s) + " is not the Dazzle's");
    return UsbStatus::Stall;
  }
  UsbStatus on_out(const UsbTransfer& t) override {
    // The packet is always 8 bytes and its first byte tells how many of the other seven count: FB
    // means 3, FF all 7. F8 itself, a packet without data, is refused.
    if (t.kind != UsbKind::Interrupt || t.endpoint != 0x02 || t.data.size() != 8 || t.data[0] < 0xF9) {
      error("OUT packet that is not 8 bytes headed 0xF8 + length");
      return UsbStatus::Stall;
    }
    emit(Bytes(t.data.begin() + 1, t.data.begin() + 1 + (t.data[0] - 0xF8)));
    return UsbStatus::Ok;
  }
  bool on_in(const UsbTransfer& t, Bytes& data) override {
    if (t.kind != UsbKind::Interrupt || t.endpoint != 0x81) {
      error("IN transfer not on the interrupt IN endpoint");
      return true;
    }
    if (heard_.empty()) return false;
    // No count byte here: the length of the completed transfer is the number of bytes heard.
    data = take_heard(8);
    return true;
  }
};

// ---- the device list and its models -------------------------------------------------------------------

inline line::UsbDeviceInfo device_info(std::uint16_t vendor, std::uint16_t product, bool interrupt,
                                       std::uint8_t cls = 0xFF, std::uint8_t subclass = 0) {
  line::UsbDeviceInfo info;
  info.vendor = vendor;
  info.product = product;
  // The listing test looks for this serial.
  info.serial = "M1";
  info.bus = 1;
  info.address = 7;
  info.interface_class = cls;
  info.interface_subclass = subclass;
  const UsbKind k = interrupt ? UsbKind::Interrupt : UsbKind::Bulk;
  // The endpoint numbers and kinds have to agree with the ones the models test for in on_out() and
  // on_in(): 0x81 and 0x02 for interrupt adapters, 0x82 and 0x01 for bulk ones.
  info.endpoints = {{0x81, k, 8}, {0x02, k, 8}};
  if (!interrupt) info.endpoints = {{0x82, k, 64}, {0x01, k, 64}};
  return info;
}

struct Family {
  const char* name;
  // A plain function pointer, so the entries' lambdas cannot capture anything. The caller owns the
  // model and keeps the machine alive for it.
  std::unique_ptr<AdapterModel> (*make)(pc::Machine&);
};

// Tests pick models by position, such as [2] for the STIr4200 and [4] for the KingSun, so a new
// family belongs at the end.
inline const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"bridge class",
       [](pc::Machine& m) -> std::unique_ptr<AdapterModel> {
         return std::make_unique<BridgeClassModel>(m, device_info(0x1234, 0x5678, false, 0xFE, 0x02), 1);
       }},
      {"STIr4210",
       [](pc::Machine& m) -> std::unique_ptr<AdapterModel> {
         // Same interface class as the entry above, but with the three-byte header; only the ids
         // tell the two apart.
         return std::make_unique<BridgeClassModel>(m, device_info(0x066F, 0x4210, false, 0xFE, 0x02), 3);
       }},
      {"STIr4200",
       [](pc::Machine& m) -> std::unique_ptr<AdapterModel> {
         return std::make_unique<Stir4200Model>(m, device_info(0x066F, 0x4200, false));
       }},
      {"MCS7780",
       [](pc::Machine& m) -> std::unique_ptr<AdapterModel> {
         return std::make_unique<Mcs7780Model>(m, device_info(0x9710, 0x7780, false));
       }},
      {"KingSun",
       [](pc::Machine& m) -> std::unique_ptr<AdapterModel> {
         // Shares product id 4200 with the STIr4200, so the vendor id is needed to distinguish
         // them.
         return std::make_unique<KingsunModel>(m, device_info(0x07C0, 0x4200, true));
       }},
      {"KS-959",
       [](pc::Machine& m) -> std::unique_ptr<AdapterModel> {
         auto info = device_info(0x07D0, 0x4959, true);
         // No OUT endpoint: this adapter takes its data in control requests.
         info.endpoints = {{0x81, UsbKind::Interrupt, 8}};
         return std::make_unique<Ks959Model>(m, info);
       }},
      {"Dazzle",
       [](pc::Machine& m) -> std::unique_ptr<AdapterModel> {
         return std::make_unique<DazzleModel>(m, device_info(0x07D0, 0x4100, true));
       }},
  };
  return all;
}

// The handle the line owns: it passes everything to the model, which the
// test keeps.
class HandleProxy : public line::UsbHandle {
 public:
  explicit HandleProxy(AdapterModel& model) : model_(model) {}
  UsbStatus control(const UsbSetup& s, std::span<std::uint8_t> d, std::size_t* n) override {
    return model_.control(s, d, n);
  }
  UsbStatus submit(UsbTransfer t) override { return model_.submit(std::move(t)); }
  void reap(std::vector<UsbDone>& done) override { model_.reap(done); }

 private:
  // Not owned: the model must outlive the line, and closing the handle leaves the model as it is.
  AdapterModel& model_;
};

// A bus with the model on it (or nothing, with nullptr).
class ModelBackend : public line::UsbBackend {
 public:
  explicit ModelBackend(AdapterModel* model) : model_(model) {}
  // An unplugged model drops out of the list, which is how the line can notice that it went and
  // came back.
  std::vector<line::UsbDeviceInfo> devices() override {
    if (!model_ || model_->unplugged()) return {};
    return {model_->info()};
  }
  std::unique_ptr<line::UsbHandle> open(const line::UsbDeviceInfo&, line::UsbOpenFailure& failure,
                                        std::string& error) override {
    // Absence is tested before `refuse`, so a missing device is reported as gone whatever failure
    // the test asked for.
    if (!model_ || model_->unplugged()) {
      failure = line::UsbOpenFailure::Gone;
      error = "gone";
      return nullptr;
    }
    if (refuse != line::UsbOpenFailure::None) {
      failure = refuse;
      error = "cannot open it";
      return nullptr;
    }
    // A new proxy for each opening, all on the same model, so its state and logs carry over when
    // it is opened again.
    return std::make_unique<HandleProxy>(*model_);
  }
  bool real() const override { return false; }

  // Failure that open() reports until the test sets it back to None. devices() still lists the
  // adapter meanwhile, as one that is found but cannot be opened.
  line::UsbOpenFailure refuse = line::UsbOpenFailure::None;

 private:
  AdapterModel* model_;
};

}  // namespace usb_model
