/*
 * Records the serial traffic of a machine's ports as a pcap file while passing it through. Opening
 * a trace first creates the file and then puts a tap on each port present; all taps share one
 * writer and one time offset. Bytes from the UART go to the device behind the tap, bytes from that
 * device go to the UART, and each direction feeds its own deframer, whose good frames become
 * records. Teardown order matters: the taps must go before the writer they use and before the
 * devices they put back.
 */
#include "line/trace/pcap_tap.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pc/uart.h"

namespace line {

namespace {

// Must match the size of the taps_ array in PcapTrace.
constexpr int kPorts = 4;
constexpr std::uint16_t kArphrdIrda = 783;
constexpr std::uint32_t kSnapLength = 65535;

void put_le16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_le32(std::uint8_t* p, std::uint32_t v) {
  put_le16(p, v & 0xFFFF);
  put_le16(p + 2, v >> 16);
}
// The cooked header's fields are big-endian, unlike the little-endian pcap headers around it.
void put_be16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Nanoseconds since 1970 at machine time 0. On the virtual clock that is the
// calendar time the machine was started at; on the real clock the host's.
std::int64_t unix_offset(const pc::Machine& machine) {
  const pc::Nanos now = machine.clock.now();
  if (machine.clock.is_virtual()) {
    // Run time is cut to whole seconds before it is subtracted: at calendar second 1000 with 5.3 s
    // run, machine time 0 maps to second 995.
    return (machine.clock.calendar_seconds() - now / pc::kSecond) * pc::kSecond;
  }
  const auto wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The host's clock is read only here, so later changes to it do not shift timestamps within a
  // trace.
  return static_cast<std::int64_t>(wall.count()) - now;
}

}  // namespace

// ---- PcapWriter ---------------------------------------------------------------

std::unique_ptr<PcapWriter> PcapWriter::open(const std::string& path, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write the trace '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  // From here the writer owns the file, and the error return below closes it through the
  // destructor.
  std::unique_ptr<PcapWriter> writer(new PcapWriter(file, path));
  std::uint8_t header[24] = {};
  put_le32(header, 0xA1B2C3D4);  // microsecond timestamps
  put_le16(header + 4, 2);       // version 2.4
  put_le16(header + 6, 4);
  // Time zone and accuracy stay 0.
  put_le32(header + 16, kSnapLength);
  put_le32(header + 20, PCAP_LINKTYPE_IRDA);
  writer->put(header, sizeof header);
  // Flushing now makes a header that cannot reach the file an error of open, not a surprise during
  // the run.
  if (writer->failed_ || std::fflush(file) != 0) {
    error = "cannot write the trace '" + path + "': " + std::strerror(errno);
    return nullptr;
  }
  return writer;
}

PcapWriter::~PcapWriter() {
  // Closing can still fail on buffered data, but a failure already reported is not reported twice.
  if (std::fclose(file_) != 0 && !failed_) {
    std::fprintf(stderr, "vekpaint: the trace '%s' could not be written: %s\n", path_.c_str(),
                 std::strerror(errno));
  }
}

void PcapWriter::put(const void* data, std::size_t size) {
  // The first failure is final: later calls write nothing, so no record follows a broken one and
  // the message appears once.
  if (failed_) return;
  if (std::fwrite(data, 1, size, file_) != size) {
    failed_ = true;
    std::fprintf(stderr, "vekpaint: the trace '%s' could not be written: %s\n", path_.c_str(),
                 std::strerror(errno));
  }
}

void PcapWriter::write(std::uint16_t packet_type, std::int64_t unix_nanos,
                       std::span<const std::uint8_t> frame) {
  if (failed_) return;
  // The record's time fields are unsigned, so a negative time would wrap to a far later date.
  if (unix_nanos < 0) unix_nanos = 0;
  const std::int64_t seconds = unix_nanos / pc::kSecond;
  // Counts the cooked header but not the 16-byte record header: a 30-byte frame gives 46. The same
  // value serves as captured and original length, since nothing is cut off.
  const auto length = static_cast<std::uint32_t>(PCAP_IRDA_HEADER_SIZE + frame.size());
  std::uint8_t record[16 + PCAP_IRDA_HEADER_SIZE] = {};
  put_le32(record, static_cast<std::uint32_t>(seconds));
  // The remainder below one second, in microseconds: 1,500,000,000 ns is stored as 1 and 500000.
  put_le32(record + 4, static_cast<std::uint32_t>((unix_nanos % pc::kSecond) / pc::kMicrosecond));
  put_le32(record + 8, length);
  put_le32(record + 12, length);
  std::uint8_t* cooked = record + 16;
  put_be16(cooked, packet_type);
  put_be16(cooked + 2, kArphrdIrda);
  // Address length and address stay 0: the frame carries its own.
  put_be16(cooked + 14, PCAP_IRDA_PROTOCOL);
  put(record, sizeof record);
  put(frame.data(), frame.size());
  if (!failed_ && std::fflush(file_) != 0) {
    failed_ = true;
    std::fprintf(stderr, "vekpaint: the trace '%s' could not be written: %s\n", path_.c_str(),
                 std::strerror(errno));
  }
  // Counted only after a successful flush, so frames() leaves out a record that failed on the way.
  if (!failed_) ++frames_;
}

// ---- PcapTap ------------------------------------------------------------------

PcapTap::PcapTap(pc::Machine& machine, int com_index, PcapWriter& writer, std::int64_t to_unix)
    : machine_(machine),
      com_index_(com_index),
      writer_(writer),
      inner_(machine.uart(com_index) ? machine.uart(com_index)->device() : nullptr),
      to_unix_(to_unix) {
  inserting_ = true;
  machine_.attach_serial(com_index_, this);
  inserting_ = false;
}

PcapTap::~PcapTap() {
  pc::Uart* uart = machine_.uart(com_index_);
  // The device is put back only while the tap is still the one on the port; otherwise this would
  // push out whatever was attached after it.
  if (uart && uart->device() == this) machine_.attach_serial(com_index_, inner_);
}

// The inner device is given the tap as its port, so what it delivers passes through here on its
// way to the UART.
void PcapTap::attach(pc::SerialPortSide& uart) {
  uart_ = &uart;
  if (inner_) inner_->attach(*this);
}

void PcapTap::record(std::uint16_t packet_type, const sir::Deframer& deframer) {
  // The timestamp is the moment the frame's EOF passed, not its start; body() leaves out the two
  // FCS bytes.
  writer_.write(packet_type, to_unix_ + machine_.clock.now(), deframer.frame().body());
}

void PcapTap::transmitted(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (inner_) inner_->transmitted(byte, bits_per_second);
  // Frames that end badly are not written; they only raise the deframer's lost count, which
  // broken() adds up.
  if (sent_.feed(byte) == sir::Deframer::Event::Frame) record(PCAP_IRDA_OUTGOING, sent_);
}

void PcapTap::modem_control(bool dtr, bool rts) {
  if (inner_ && !inserting_) inner_->modem_control(dtr, rts);
}

void PcapTap::line_format(std::uint32_t bits_per_second, std::uint8_t lcr) {
  if (inner_ && !inserting_) inner_->line_format(bits_per_second, lcr);
}

void PcapTap::poll() {
  if (inner_) inner_->poll();
}

bool PcapTap::needs_real_time() const { return inner_ && inner_->needs_real_time(); }

// With no device behind the tap nothing limits the port, so every speed is offered.
std::uint8_t PcapTap::speeds() const { return inner_ ? inner_->speeds() : pc::kAllSpeeds; }

void PcapTap::deliver(std::uint8_t byte, std::uint32_t bits_per_second) {
  if (!uart_) return;
  // Judged before the UART sees it: a byte at another speed than the UART's
  // reaches it as a framing error.
  const bool garbled = bits_per_second != uart_->bits_per_second();
  uart_->deliver(byte, bits_per_second);
  if (garbled) {
    // The byte's value means nothing at the wrong speed, so it is not fed; the frame under way is
    // dropped, and the tap waits for the next BOF.
    received_.garbled();
  } else if (received_.feed(byte) == sir::Deframer::Event::Frame) {
    record(PCAP_IRDA_INCOMING, received_);
  }
}

std::uint32_t PcapTap::bits_per_second() const { return uart_ ? uart_->bits_per_second() : 0; }

std::size_t PcapTap::receive_room() const { return uart_ ? uart_->receive_room() : 0; }

void PcapTap::modem_status(bool cts, bool dsr, bool ri, bool dcd) {
  if (uart_) uart_->modem_status(cts, dsr, ri, dcd);
}

// ---- PcapTrace ----------------------------------------------------------------

PcapTrace::PcapTrace(pc::Machine& machine, std::unique_ptr<PcapWriter> writer)
    : machine_(machine), writer_(std::move(writer)) {
  // Taken once for all taps, so records from different ports share one time base.
  const std::int64_t to_unix = unix_offset(machine_);
  for (int i = 0; i < kPorts; ++i) {
    // An absent port leaves its slot null, which is why broken() tests each tap and tap() may
    // return nullptr.
    if (machine_.uart(i)) taps_[i] = std::make_unique<PcapTap>(machine_, i, *writer_, to_unix);
  }
}

// The taps go first (they are declared after the writer they write to).
PcapTrace::~PcapTrace() = default;

std::unique_ptr<PcapTrace> PcapTrace::open(pc::Machine& machine, const std::string& path,
                                           std::string& error) {
  // The file is opened before any port is touched, so a failure leaves the devices attached as
  // they were.
  std::unique_ptr<PcapWriter> writer = PcapWriter::open(path, error);
  if (!writer) return nullptr;
  return std::unique_ptr<PcapTrace>(new PcapTrace(machine, std::move(writer)));
}

std::uint64_t PcapTrace::broken() const {
  std::uint64_t n = 0;
  for (const auto& tap : taps_) {
    if (tap) n += tap->sent().lost() + tap->received().lost();
  }
  return n;
}

const PcapTap* PcapTrace::tap(int com_index) const {
  if (com_index < 0 || com_index >= kPorts) return nullptr;
  return taps_[static_cast<std::size_t>(com_index)].get();
}

// ---- trace_line ---------------------------------------------------------------

namespace {

// Forwards each Line call to the wrapped line and exists to keep the trace alive exactly as long
// as that line.
class TracedLine : public Line {
 public:
  TracedLine(std::unique_ptr<Line> inner, std::unique_ptr<PcapTrace> trace)
      : inner_(std::move(inner)), trace_(std::move(trace)) {}
  PhoneControl* phone() override { return inner_->phone(); }
  bool needs_real_time() const override { return inner_->needs_real_time(); }
  std::string describe() const override { return inner_->describe(); }
  Notice notice() const override { return inner_->notice(); }

 private:
  // Declared first, so the taps (which put its devices back) go before it.
  std::unique_ptr<Line> inner_;
  std::unique_ptr<PcapTrace> trace_;
};

}  // namespace

std::unique_ptr<Line> trace_line(pc::Machine& machine, std::unique_ptr<Line> inner,
                                 const std::string& path, std::string& error) {
  // A null line gives nullptr with `error` untouched. If the trace cannot be opened, `inner` is
  // destroyed on return, because this function owns it.
  if (!inner) return nullptr;
  std::unique_ptr<PcapTrace> trace = PcapTrace::open(machine, path, error);
  if (!trace) return nullptr;
  return std::make_unique<TracedLine>(std::move(inner), std::move(trace));
}

}  // namespace line
