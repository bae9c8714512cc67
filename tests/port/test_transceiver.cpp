// The program's own switching sequences driving a modelled SIR transceiver,
// and frames crossing the IR medium to and from a far station.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/app_state.h"
#include "irda/fcs.h"
#include "irda/framing.h"
#include "line/ir_medium.h"
#include "line/sir_transceiver.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "pc/uart.h"
#include "port/port_fixture.h"
#include "port/uart_driver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int COM2 = 1;
constexpr std::uint16_t COM2_BASE = 0x2F8;

// The station at the other end of the light path.
class FarStation : public line::IrEndpoint {
 public:
  FarStation(pc::Machine& machine, line::IrMedium& medium) : machine_(machine), medium_(medium) {
    medium_.join(this);
  }
  ~FarStation() override { medium_.leave(this); }

  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    received.push_back(byte);
    speeds.push_back(bits_per_second);
  }
  // Sends bytes back to back at `bits_per_second`, the first complete at `when`.
  void send_at(pc::Nanos when, const Bytes& bytes, std::uint32_t bits_per_second) {
    const pc::Nanos step = line::IrMedium::byte_time(bits_per_second);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const std::uint8_t b = bytes[i];
      machine_.scheduler.at(when + static_cast<pc::Nanos>(i) * step,
                            [this, b, bits_per_second] { medium_.transmit(this, b, bits_per_second); });
    }
  }

  Bytes received;
  std::vector<std::uint32_t> speeds;

 private:
  pc::Machine& machine_;
  line::IrMedium& medium_;
};

class Transceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    port_test::start_state(COM2);
    app.lead_bofs = 1;
    m.attach_serial(COM2, &dongle);
  }

  // Takes every queued byte through the de-framer as the main loop does.
  std::vector<Bytes> drain() {
    std::vector<Bytes> frames;
    while (app.rx_count > 0) {
      deframe_byte(rx_pop());
      if (app.frame_ready == 1) {
        frames.emplace_back(app.rx_frame.bytes.begin(), app.rx_frame.bytes.begin() + app.rx_frame.length);
        app.frame_ready = 0;
        app.rx_frame.length = 0;
      }
    }
    return frames;
  }

  pc::Machine m;
  line::IrMedium medium;
  line::SirTransceiver dongle{m, medium};
  FarStation far{m, medium};
};

// A connected I-frame with bytes that need escaping.
Bytes test_frame() {
  Bytes frame = {BOF, 0xC1, 0x10, 0x03, 0x7D, 0xC0, 0x41, 0x00, 0x00, EOF_BYTE};
  store_fcs(frame.data(), 1, 6);
  return frame;
}

TEST_F(Transceiver, OpenAt115200SwitchesTheDongleAndFramesCrossIntact) {
  uart_open(DIVISOR_9600);
  EXPECT_EQ(dongle.mode(), line::SirTransceiver::Mode::Data);
  EXPECT_EQ(dongle.speed(), 9600u);
  uart_close();
  uart_open(DIVISOR_115200);
  EXPECT_EQ(dongle.mode(), line::SirTransceiver::Mode::Data);
  EXPECT_EQ(dongle.speed(), 115200u);
  EXPECT_EQ(dongle.rejected_control(), 0u);
  EXPECT_TRUE(far.received.empty()) << "the control byte does not go out as light";

  // PC to far station.
  const Bytes frame = test_frame();
  sir_send(frame.data(), static_cast<int>(frame.size()));
  ASSERT_FALSE(far.received.empty());
  for (std::uint32_t speed : far.speeds) EXPECT_EQ(speed, 115200u);
  EXPECT_EQ(dongle.lost_outgoing(), 0u);
  const Bytes light = far.received;
  for (std::uint8_t b : light) deframe_byte(b);
  ASSERT_EQ(app.frame_ready, 1);
  EXPECT_EQ(Bytes(app.rx_frame.bytes.begin(), app.rx_frame.bytes.begin() + app.rx_frame.length),
            Bytes(frame.begin() + 1, frame.end() - 1));
  app.frame_ready = 0;
  app.rx_frame.length = 0;

  // Far station to PC, through the interrupt handler and the queue.
  far.send_at(m.clock.now() + pc::kMillisecond, light, 115200);
  m.wait_until(m.clock.now() + 5 * pc::kMillisecond);
  EXPECT_EQ(app.rx_count, static_cast<std::int16_t>(light.size()));
  const auto frames = drain();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], Bytes(frame.begin() + 1, frame.end() - 1));
}

// Every speed the transceiver has: the UART and the transceiver meet there,
// and the port reports the five speeds as what its device can run at.
TEST_F(Transceiver, EverySpeedOfTheTransceiverIsReachedAndReported) {
  EXPECT_EQ(pc::serial_port_speeds(app.com_index), 0x3E);
  struct Case {
    std::uint8_t divisor;
    std::uint32_t bits_per_second;
  };
  for (const Case c : {Case{DIVISOR_19200, 19200}, Case{DIVISOR_38400, 38400}, Case{DIVISOR_57600, 57600},
                       Case{DIVISOR_115200, 115200}, Case{DIVISOR_9600, 9600}}) {
    SCOPED_TRACE(c.bits_per_second);
    uart_close();
    uart_open(c.divisor);
    EXPECT_EQ(dongle.mode(), line::SirTransceiver::Mode::Data);
    EXPECT_EQ(dongle.speed(), c.bits_per_second);
    EXPECT_EQ(m.uart(app.com_index)->bits_per_second(), c.bits_per_second);
    EXPECT_EQ(dongle.rejected_control(), 0u);
  }
}

TEST_F(Transceiver, WithoutTheControlByteTheLightArrivesAsFramingErrors) {
  uart_open(DIVISOR_9600);
  // The port goes to 115200 bit/s, but the control byte is left out: the
  // dongle stays at 9600 bit/s.
  pc::outportb(COM2_BASE + 3, 0x83);
  pc::outportb(COM2_BASE + 0, DIVISOR_115200);
  pc::outportb(COM2_BASE + 1, 0x00);
  pc::outportb(COM2_BASE + 3, 0x03);
  ASSERT_EQ(dongle.speed(), 9600u);

  m.trace_ports = true;
  const Bytes frame = test_frame();
  far.send_at(m.clock.now() + pc::kMillisecond, frame, 115200);
  m.wait_until(m.clock.now() + 5 * pc::kMillisecond);
  // Each byte raised a line status interrupt with the framing error bit.
  int framing_errors = 0;
  for (const auto& a : m.port_trace) {
    if (!a.write && a.port == COM2_BASE + 5 && (a.value & 0x08)) ++framing_errors;
  }
  EXPECT_EQ(framing_errors, static_cast<int>(frame.size()));
  EXPECT_TRUE(drain().empty());

  // And what the PC sends at 115200 bit/s makes no light at all.
  sir_send(frame.data(), static_cast<int>(frame.size()));
  EXPECT_TRUE(far.received.empty());
  EXPECT_GT(dongle.lost_outgoing(), 0u);
}

}  // namespace
