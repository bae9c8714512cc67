// The pcap trace: the FCS, the SIR de-framer, and the tap between a UART and
// its device, which passes everything through and writes the frames of both
// directions to a pcap file of link type 144.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "line/line_factory.h"
#include "line/line_fixture.h"
#include "line/sir_codec.h"
#include "line/trace/pcap_tap.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The SIR form of `frame` (address byte on, no FCS): `bofs` BOFs, the frame
// and its FCS escaped, EOF.
Bytes sir(const Bytes& frame, int bofs = 1) { return line::sir::wrap_frame(frame, bofs); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Frames of the kinds the exchange uses (their FCS added by sir()).
const Bytes kSnrm = {0xFF, 0x93, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x38, 0x01, 0x01, 0x3F};
const Bytes kUa = {0x38, 0x73, 0x55, 0x66, 0x77, 0x88, 0x11, 0x22, 0x33, 0x44, 0x01, 0x01, 0x3F};
// Address 0xC1 and information bytes that all need escaping.
const Bytes kEscaped = {0xC1, 0x10, 0x7D, 0xC0, 0xC1, 0x20};

// The file as Wireshark reads it.
struct PcapRecord {
  std::uint32_t seconds = 0, micros = 0;
  std::uint16_t packet_type = 0, arphrd = 0, address_length = 0, protocol = 0;
  // What follows the 16-byte pseudo-header of the record: the frame from its address byte on,
  // without BOFs, escapes or FCS.
  Bytes frame;
};
struct PcapFile {
  std::uint32_t magic = 0, linktype = 0, snaplen = 0;
  std::uint16_t major = 0, minor = 0;
  std::vector<PcapRecord> records;
};

std::uint32_t le32(const Bytes& b, std::size_t at) {
  // The top byte is widened before the shift, since 0x80 or more shifted by 24 does not fit an
  // int. The bytes D4 C3 B2 A1 read as 0xA1B2C3D4. The caller must have checked that four bytes
  // are there.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }
// The fields of the pseudo-header are big-endian, while the pcap headers around them are read as
// little-endian.
std::uint16_t be16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }

// Walks a 24-byte file header and then records, each a 16-byte header followed by its data. A
// malformed file fails the test from in here, and what was read so far is still returned, so
// callers check the record count before they index.
PcapFile read_pcap(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  PcapFile f;
  if (b.size() < 24) {
    ADD_FAILURE() << "no pcap header in " << path;
    return f;
  }
  f.magic = le32(b, 0);
  f.major = le16(b, 4);
  f.minor = le16(b, 6);
  f.snaplen = le32(b, 16);
  f.linktype = le32(b, 20);
  std::size_t at = 24;
  while (at + 16 <= b.size()) {
    PcapRecord r;
    r.seconds = le32(b, at);
    r.micros = le32(b, at + 4);
    const std::uint32_t included = le32(b, at + 8);
    // Captured and original length must agree: no frame was cut to fit.
    EXPECT_EQ(le32(b, at + 12), included);
    at += 16;
    // Checked before anything is read from the data: it must hold at least the 16-byte
    // pseudo-header and end inside the file.
    if (included < 16 || at + included > b.size()) {
      ADD_FAILURE() << "truncated record";
      break;
    }
    r.packet_type = be16(b, at);
    r.arphrd = be16(b, at + 2);
    r.address_length = be16(b, at + 4);
    r.protocol = be16(b, at + 14);
    r.frame.assign(b.begin() + static_cast<long>(at + 16), b.begin() + static_cast<long>(at + included));
    f.records.push_back(r);
    at += included;
  }
  EXPECT_EQ(at, b.size()) << "bytes after the last record";
  return f;
}

// A device that keeps what it sees and delivers bytes with their timing.
class RecordingDevice : public pc::SerialDevice {
 public:
  explicit RecordingDevice(pc::Machine& machine) : machine_(machine) {}
  void transmitted(std::uint8_t byte, std::uint32_t bits_per_second) override {
    sent.push_back(byte);
    speeds.push_back(bits_per_second);
    times.push_back(machine_.clock.now());
  }
  // DTR counts 1 and RTS 2, so 3 stands for both lines up and 0 for both down.
  void modem_control(bool dtr, bool rts) override { lines.push_back(dtr * 1 + rts * 2); }
  void poll() override { ++polls; }
  // Each byte arrives one byte time after the one before, at `speed`.
  void deliver_later(const Bytes& bytes, std::uint32_t speed, std::size_t garble_at = SIZE_MAX) {
    // Ten bits to a byte with its start and stop bit: at 9600 bit/s a step is 1041666 ns.
    const pc::Nanos step = 10 * pc::kSecond / speed;
    pc::Nanos t = machine_.clock.now();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      t += step;
      // The garbled byte arrives on time and with its value, but at the speed that marks it as
      // unreadable. The default index SIZE_MAX matches no byte.
      const std::uint32_t s = i == garble_at ? pc::kGarbledSpeed : speed;
      // The byte and speed are captured by value because the loop is long over when the event
      // runs. uart_ is read at that moment, so the byte goes to whatever the device is attached to
      // then, the tap or the UART itself.
      machine_.scheduler.at(t, [this, b = bytes[i], s] { uart_->deliver(b, s); });
    }
    last_delivery = t;
  }
  pc::SerialPortSide* uart() const { return uart_; }

  Bytes sent;
  std::vector<std::uint32_t> speeds;
  std::vector<pc::Nanos> times;
  std::vector<int> lines;
  int polls = 0;
  pc::Nanos last_delivery = 0;

 private:
  pc::Machine& machine_;
};

pc::MachineConfig config_at(const pc::DateTime& start) {
  pc::MachineConfig config;
  config.start = start;
  return config;
}

class Tap : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the name it chose into this array, so it has to be writable and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vekpcap-XXXXXX";
    dir = mkdtemp(pattern);
    path = dir / "trace.pcap";
    // The device goes on the port before a test opens the trace, so that the tap finds it there
    // and wraps it.
    m.attach_serial(1, &device);
    line_test::hook_com2();
  }
  void TearDown() override {
    // The trace goes first: closing it puts the device back on the port, and the next line can
    // then take it off. The directory is removed once the file in it is no longer in use.
    trace.reset();
    m.attach_serial(1, nullptr);
    std::filesystem::remove_all(dir);
  }
  void open_trace() {
    std::string error;
    trace = line::PcapTrace::open(m, path.string(), error);
    ASSERT_TRUE(trace) << error;
  }
  void run_for(pc::Nanos d) { m.wait_until(m.clock.now() + d); }
  static std::int64_t unix_seconds(const pc::DateTime& t) {
    // struct tm counts years from 1900 and months from 0, so February 2001 is 101 and 1. timegm()
    // reads the fields as UTC, which keeps the host's time zone out of the result.
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    return static_cast<std::int64_t>(timegm(&tm));
  }

  // Declared ahead of the machine because the machine's initialiser reads it.
  const pc::DateTime start{2001, 2, 3, 4, 5, 6};
  pc::Machine m{config_at(start)};
  RecordingDevice device{m};
  line_test::ComPort com2{0x2F8};
  std::filesystem::path dir, path;
  std::unique_ptr<line::PcapTrace> trace;
};

TEST_F(Tap, PassesBothDirectionsThroughAndTracesTheirFrames) {
  open_trace();
  // The empty function takes the place of the transceiver switching, so no control byte goes out
  // ahead of the test's own bytes.
  com2.open(12, [] {});
  const Bytes out = join({sir(kSnrm, 11), {0x00}});  // a frame and a control byte
  com2.send(out);
  EXPECT_EQ(device.sent, out) << "the device sees every byte unchanged";
  for (std::uint32_t s : device.speeds) EXPECT_EQ(s, 9600u);
  // The last byte sent is the control byte, so the EOF that ends the frame is the one before it.
  const pc::Nanos sent_at = device.times[out.size() - 2];  // the EOF

  const Bytes in = sir(kUa, 11);
  device.deliver_later(in, 9600);
  // Two milliseconds a byte, nearly twice the 1.04 ms that each needs at 9600 bit/s.
  run_for(in.size() * 2 * pc::kMillisecond);
  Bytes got;
  for (const auto& r : line_test::com2_received()) got.push_back(r.byte);
  EXPECT_EQ(got, in) << "the UART gets every byte unchanged";
  // One frame each way; the control byte after the first is neither a frame nor a broken one.
  EXPECT_EQ(trace->frames(), 2u);
  EXPECT_EQ(trace->broken(), 0u);
  // Closes the trace before the file is read back.
  trace.reset();

  const PcapFile f = read_pcap(path);
  EXPECT_EQ(f.magic, 0xA1B2C3D4u);
  EXPECT_EQ(f.major, 2);
  EXPECT_EQ(f.minor, 4);
  EXPECT_EQ(f.linktype, 144u);
  EXPECT_GE(f.snaplen, 4096u);
  ASSERT_EQ(f.records.size(), 2u);
  const PcapRecord& sent = f.records[0];
  const PcapRecord& received = f.records[1];
  EXPECT_EQ(sent.packet_type, 0x0004);
  EXPECT_EQ(received.packet_type, 0x0000);
  for (const PcapRecord& r : f.records) {
    EXPECT_EQ(r.arphrd, 783);
    EXPECT_EQ(r.address_length, 0);
    EXPECT_EQ(r.protocol, 0x0017);
  }
  EXPECT_EQ(sent.frame, kSnrm);
  EXPECT_EQ(received.frame, kUa);
  // The machine time each frame ended at (in whole microseconds) on the
  // calendar the machine started at.
  const std::int64_t epoch = unix_seconds(start);
  // Turns a record's calendar time back into nanoseconds since the machine started, to compare
  // with its clock.
  auto at = [&](const PcapRecord& r) {
    return (static_cast<std::int64_t>(r.seconds) - epoch) * pc::kSecond + r.micros * pc::kMicrosecond;
  };
  // The file holds whole microseconds, so the machine's time is cut down the same way: 1041666 ns
  // becomes 1041000.
  auto micros = [](pc::Nanos t) { return t / pc::kMicrosecond * pc::kMicrosecond; };
  EXPECT_EQ(at(sent), micros(sent_at));
  EXPECT_EQ(at(received), micros(device.last_delivery));
}

TEST_F(Tap, ModemLinesAndPollingPassThroughOnce) {
  com2.mcr(0x03);
  ASSERT_EQ(device.lines, (std::vector<int>{3}));
  open_trace();
  EXPECT_EQ(device.lines, (std::vector<int>{3})) << "putting the tap on changes no line";
  const pc::SerialPortSide* tap = trace->tap(1);
  EXPECT_EQ(device.uart(), tap) << "the device now delivers to the tap";
  com2.mcr(0x01);
  com2.mcr(0x00);
  // One entry for each change and no repeats: the tap passes a call on once and adds none of its
  // own.
  EXPECT_EQ(device.lines, (std::vector<int>{3, 1, 0}));
  const int polls = device.polls;
  run_for(pc::kMillisecond);
  EXPECT_GT(device.polls, polls);
  trace.reset();
  EXPECT_EQ(m.uart(1)->device(), &device) << "the device is back on the port";
  EXPECT_EQ(device.uart(), m.uart(1)) << "and delivers to the UART itself";
}

TEST_F(Tap, AGarbledByteKeepsItsFrameOutOfTheTrace) {
  open_trace();
  com2.open(12, [] {});
  const Bytes in = sir(kUa);
  // Index 5 is the 0x77 inside the UA, behind C0 38 73 55 66. The SNRM that follows directly must
  // still be traced.
  device.deliver_later(join({in, sir(kSnrm)}), 9600, 5);
  run_for(100 * pc::kMillisecond);
  const auto& got = line_test::com2_received();
  ASSERT_GT(got.size(), 5u);
  EXPECT_EQ(got[5].line_status & 0x08, 0x08) << "the UART saw the framing error";
  EXPECT_EQ(trace->frames(), 1u);
  EXPECT_EQ(trace->broken(), 1u);
  trace.reset();
  const PcapFile f = read_pcap(path);
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.records[0].frame, kSnrm);
}

TEST_F(Tap, APortWithNothingOnItStillTracesWhatThePcSends) {
  open_trace();
  line_test::ComPort com1{0x3F8};
  com1.open(1, [] {});
  com1.send(sir(kEscaped));
  EXPECT_EQ(trace->frames(), 1u);
  // A port without a device gets a tap as well, with nothing behind it, and has no device again
  // when the trace closes.
  EXPECT_EQ(trace->tap(0)->inner(), nullptr);
  EXPECT_EQ(trace->tap(1)->inner(), &device);
  trace.reset();
  EXPECT_EQ(m.uart(0)->device(), nullptr);
  const PcapFile f = read_pcap(path);
  ASSERT_EQ(f.records.size(), 1u);
  EXPECT_EQ(f.records[0].packet_type, 0x0004);
  EXPECT_EQ(f.records[0].frame, kEscaped);
}

TEST_F(Tap, AFileThatCannotBeWrittenIsRefused) {
  std::string error;
  EXPECT_FALSE(line::PcapTrace::open(m, (dir / "missing" / "trace.pcap").string(), error));
  EXPECT_NE(error.find("missing/trace.pcap"), std::string::npos) << error;
  // The failed open must leave the port as it was, with the device still on it.
  EXPECT_EQ(m.uart(1)->device(), &device);
}

TEST(TraceLine, WrapsTheLineAndLeavesItsPhone) {
  pc::Machine m;
  char pattern[] = "/tmp/vekpcap-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  std::string error;
  {
    auto inner = line::make_line(m, "phone:8210", error);
    ASSERT_TRUE(inner) << error;
    // The phone and the device are noted before the line is moved into the trace. The phone must
    // stay the same object, while the port must now hold something else, the tap.
    line::PhoneControl* phone = inner->phone();
    pc::SerialDevice* transceiver = m.uart(1)->device();
    auto traced = line::trace_line(m, std::move(inner), (dir / "t.pcap").string(), error);
    ASSERT_TRUE(traced) << error;
    EXPECT_EQ(traced->phone(), phone);
    EXPECT_FALSE(traced->needs_real_time());
    EXPECT_NE(m.uart(1)->device(), transceiver);
    traced.reset();
    EXPECT_EQ(m.uart(1)->device(), nullptr) << "everything is off the ports";
  }
  EXPECT_FALSE(line::trace_line(m, line::make_line(m, "none", error), (dir / "no" / "t.pcap").string(), error));
  std::filesystem::remove_all(dir);
}

TEST(TraceLine, PassesOnWhatTheLineTellsTheFrontEnd) {
  // A line with fixed answers and nothing on the ports, so that whatever the traced line reports
  // can have come from here alone.
  struct Told : line::Line {
    std::string describe() const override { return "/dev/ttyUSB0 (tekram)"; }
    Notice notice() const override { return {3, "dongle lost: /dev/ttyUSB0, waiting for it"}; }
  };
  pc::Machine m;
  char pattern[] = "/tmp/vekpcap-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  std::string error;
  auto traced = line::trace_line(m, std::make_unique<Told>(), (dir / "t.pcap").string(), error);
  ASSERT_TRUE(traced) << error;
  EXPECT_EQ(traced->describe(), "/dev/ttyUSB0 (tekram)");
  EXPECT_EQ(traced->notice().serial, 3u);
  EXPECT_EQ(traced->notice().text, "dongle lost: /dev/ttyUSB0, waiting for it");
  // The trace lets go of its file before the directory is removed.
  traced.reset();
  std::filesystem::remove_all(dir);
}

}  // namespace
