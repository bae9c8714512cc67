#pragma once
// A trace of the infrared exchange that Wireshark reads.
//
// A tap sits between a UART and the device on its serial port. It passes
// everything through unchanged in both directions, and it de-frames each
// direction on its own (SIR framing: BOF 0xC0, EOF 0xC1, control escape 0x7D,
// FCS-16). Every frame with a good frame check sequence goes to a classic pcap
// file of link type 144 (Linux IrDA), FCS removed, behind the 16-byte Linux
// "cooked" header: packet type 0x0004 for a frame the PC sent and 0x0000 for
// one it received, ARPHRD_IRDA, no address, protocol 0x0017. Then
// `tshark -r FILE` dissects IrLAP (XID, SNRM, UA and their parameters),
// IrLMP and IAS. Timestamps are machine time: on the virtual clock the
// calendar time the machine started at plus the time it has run, so a trace
// of a scripted run is the same every time.
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "line/line.h"
#include "line/sir_codec.h"
#include "pc/machine.h"
#include "pc/serial_device.h"

namespace line {

// pcap link type of Linux IrDA captures.
inline constexpr std::uint32_t PCAP_LINKTYPE_IRDA = 144;
// Bytes of the cooked header in front of each frame.
inline constexpr std::size_t PCAP_IRDA_HEADER_SIZE = 16;
// Packet types of that header.
inline constexpr std::uint16_t PCAP_IRDA_INCOMING = 0x0000;
inline constexpr std::uint16_t PCAP_IRDA_OUTGOING = 0x0004;
// The header's protocol field for IrLAP frames.
inline constexpr std::uint16_t PCAP_IRDA_PROTOCOL = 0x0017;

// A classic pcap file (microsecond timestamps, little-endian) of link type
// 144. A write that fails is reported once on stderr; the run goes on.
class PcapWriter {
 public:
  // Creates (or empties) `path` and writes the file header. nullptr with a
  // message in `error` when it cannot.
  static std::unique_ptr<PcapWriter> open(const std::string& path, std::string& error);
  ~PcapWriter();
  PcapWriter(const PcapWriter&) = delete;
  PcapWriter& operator=(const PcapWriter&) = delete;

  // One frame (address byte on, no FCS) with its packet type, at `unix_nanos`
  // nanoseconds since 1970. Each record is flushed, so the file is complete up
  // to the last frame even when the run is killed.
  void write(std::uint16_t packet_type, std::int64_t unix_nanos, std::span<const std::uint8_t> frame);
  std::uint64_t frames() const { return frames_; }
  bool failed() const { return failed_; }

 private:
  PcapWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  void put(const void* data, std::size_t size);

  std::FILE* file_;
  std::string path_;
  std::uint64_t frames_ = 0;
  bool failed_ = false;
};

// The device that sits between one UART and whatever was attached to it
// (possibly nothing: then it still traces what the PC sends). It puts itself
// on the port when it is made and the device back when it goes away, so it
// must go before that device does.
class PcapTap : public pc::SerialDevice, public pc::SerialPortSide {
 public:
  // Taps COM`com_index + 1`, which must be present. `to_unix` turns machine
  // time into nanoseconds since 1970.
  PcapTap(pc::Machine& machine, int com_index, PcapWriter& writer, std::int64_t to_unix);
  ~PcapTap() override;
  PcapTap(const PcapTap&) = delete;
  PcapTap& operator=(const PcapTap&) = delete;

  pc::SerialDevice* inner() const { return inner_; }
  const sir::Deframer& sent() const { return sent_; }
  const sir::Deframer& received() const { return received_; }

  // pc::SerialDevice, seen by the UART
  void attach(pc::SerialPortSide& uart) override;
  void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override;
  void modem_control(bool dtr, bool rts) override;
  void line_format(std::uint32_t bits_per_second, std::uint8_t lcr) override;
  void poll() override;
  bool needs_real_time() const override;
  std::uint8_t speeds() const override;

  // pc::SerialPortSide, seen by the device
  void deliver(std::uint8_t byte, std::uint32_t bits_per_second) override;
  std::uint32_t bits_per_second() const override;
  std::size_t receive_room() const override;
  void modem_status(bool cts, bool dsr, bool ri, bool dcd) override;

 private:
  void record(std::uint16_t packet_type, const sir::Deframer& deframer);

  pc::Machine& machine_;
  int com_index_;
  PcapWriter& writer_;
  pc::SerialDevice* inner_;
  std::int64_t to_unix_;
  // While the tap is being put on the port: the device behind it already
  // knows the UART's lines and format, so they are not handed on again.
  bool inserting_ = false;
  sir::Deframer sent_, received_;
};

// A trace of every serial port of a machine into one pcap file. It taps
// whatever is attached to each port when it is made, and puts those devices
// back when it goes away (so it must go before they do).
class PcapTrace {
 public:
  static std::unique_ptr<PcapTrace> open(pc::Machine& machine, const std::string& path,
                                         std::string& error);
  ~PcapTrace();
  PcapTrace(const PcapTrace&) = delete;
  PcapTrace& operator=(const PcapTrace&) = delete;

  std::uint64_t frames() const { return writer_->frames(); }
  // Broken frames seen on all ports, both directions.
  std::uint64_t broken() const;
  // The tap on COM`com_index + 1`, or nullptr when the port is absent.
  const PcapTap* tap(int com_index) const;

 private:
  PcapTrace(pc::Machine& machine, std::unique_ptr<PcapWriter> writer);

  pc::Machine& machine_;
  std::unique_ptr<PcapWriter> writer_;
  std::array<std::unique_ptr<PcapTap>, 4> taps_;
};

// `inner` with a trace of its serial traffic into `path` (--pcap). nullptr
// with a message in `error` when the file cannot be written.
std::unique_ptr<Line> trace_line(pc::Machine& machine, std::unique_ptr<Line> inner,
                                 const std::string& path, std::string& error);

}  // namespace line
