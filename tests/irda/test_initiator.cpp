// The initiator exchange, answered frame by frame as a phone would.
#include <gtest/gtest.h>

#include <string>

#include "base/app_state.h"
#include "irda/initiator.h"
#include "irda/templates.h"
#include "wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kPhone = {0x21, 0x43, 0x65, 0x87};

class InitiatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wire::open_port(machine, recorder);
    app.initiator_active = 1;
  }
  void receive(const Bytes& body, int bofs = 1) {
    for (std::uint8_t b : wire::encode(body, bofs)) initiator_byte(b);
  }
  std::vector<wire::Frame> sent() { return recorder.take_frames(); }

  Bytes xid_response(const std::string& nickname) {
    Bytes body = {0xFE, 0xBF, 0x01, kPhone[0], kPhone[1], kPhone[2], kPhone[3], 0x00, 0x00, 0x4C, 0x1B,
                  0x01, 0x02, 0x00, 0x82, 0x01, 0x00};
    for (char c : nickname) body.push_back(static_cast<std::uint8_t>(c));
    return body;
  }
  // The phone's responses on the connection: address with C/R clear.
  Bytes response(std::uint8_t control, Bytes info = {}) {
    Bytes body = {static_cast<std::uint8_t>(app.connection_address & 0xFE), control};
    body.insert(body.end(), info.begin(), info.end());
    return body;
  }
  void connect() {
    receive(xid_response("Nokia 6110"), 11);
    Bytes ua = response(0x73, {kPhone[0], kPhone[1], kPhone[2], kPhone[3], 0x00, 0x00, 0x4C, 0x1B});
    ua.insert(ua.end(), NEGOTIATION_PARAMETERS.begin(), NEGOTIATION_PARAMETERS.end());
    receive(ua, 11);
    sent();
  }

  pc::Machine machine;
  wire::Recorder recorder;
};

TEST_F(InitiatorTest, DiscoverySendsSixSlotsAndTheFinalFrame) {
  start_send();
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 7u);
  for (int slot = 0; slot < 6; ++slot) {
    EXPECT_TRUE(frames[slot].fcs_good);
    EXPECT_EQ(frames[slot].bofs, 11);
    EXPECT_EQ(frames[slot].bytes[12], slot);
  }
  EXPECT_EQ(frames[6].bytes, Bytes(XID_DISCOVERY_FINAL.begin() + 11, XID_DISCOVERY_FINAL.begin() + 39));
  EXPECT_TRUE(frames[6].fcs_good);
}

TEST_F(InitiatorTest, PhoneClassFromTheNickname) {
  struct Case {
    const char* nickname;
    std::uint16_t phone_class;
  };
  const Case cases[] = {{"Nokia 8810", 1}, {"Nokia 8210", 2}, {"Nokia 8850", 2},
                        {"Nokia 6110", 0}, {"8210 8810", 1},  {"", 0}};
  for (const Case& c : cases) {
    receive(xid_response(c.nickname), 11);
    EXPECT_EQ(app.phone_class, c.phone_class) << c.nickname;
  }
}

TEST_F(InitiatorTest, NicknameIsNotReadPastTheReceivedFrame) {
  // A nickname without its zero byte: the bytes left in the frame buffer by
  // an earlier, longer frame must not count.
  receive(xid_response(std::string("Nokia 6110xxxxxxxx8810")), 11);
  EXPECT_EQ(app.phone_class, 1);
  receive(xid_response("Nokia 6110"), 11);
  EXPECT_EQ(app.phone_class, 0);
}

// The seed that makes the next crt_rand() return r.
unsigned seed_for(int r) {
  const std::uint32_t a = 22695477u;
  std::uint32_t inverse = 1;  // a^-1 mod 2^32 by Newton's iteration
  for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
  const std::uint32_t state = static_cast<std::uint32_t>(r) << 16;
  return (state - 1u) * inverse;
}

TEST_F(InitiatorTest, ConnectionAddressFromTheRandomNumber) {
  struct Case {
    int r;
    std::uint8_t address;
  };
  // r = 0 and r = 32767 would give the null and the broadcast address,
  // which a station ignores: the address is drawn again.
  auto redrawn = [](int r) {
    pc::crt_srand(seed_for(r));
    pc::crt_rand();
    std::uint8_t a = 0;
    do {
      a = static_cast<std::uint8_t>((pc::crt_rand() * 256 / 32768) & 0xFE);
    } while (a == 0x00 || a == 0xFE);
    return a;
  };
  const std::uint8_t after_0 = redrawn(0), after_32767 = redrawn(32767);
  for (const Case& c : {Case{0, after_0}, Case{32767, after_32767}, Case{0x1234, 0x24}}) {
    pc::crt_srand(seed_for(c.r));
    receive(xid_response("Nokia 6110"), 11);
    const auto frames = sent();
    ASSERT_EQ(frames.size(), 1u);
    const wire::Frame& snrm = frames[0];
    EXPECT_TRUE(snrm.fcs_good);
    EXPECT_EQ(snrm.bytes[1], 0x93);
    EXPECT_EQ(snrm.bytes[10], c.address) << "r = " << c.r;
    EXPECT_EQ(Bytes(snrm.bytes.begin() + 2, snrm.bytes.begin() + 6), (Bytes{0x00, 0x00, 0x4C, 0x1B}));
    EXPECT_EQ(Bytes(snrm.bytes.begin() + 6, snrm.bytes.begin() + 10), kPhone);
  }
}

TEST_F(InitiatorTest, UaLengthDecidesConnectOrEnd) {
  receive(xid_response("Nokia 6110"), 11);
  sent();
  // 13 stored bytes (11 + FCS): a UA with parameters connects, here at
  // IrLAP's default 9600 bit/s, since no baud-rate parameter came with it.
  receive(response(0x73, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 11);
  EXPECT_EQ(machine.uart(1)->bits_per_second(), 9600u);
  EXPECT_EQ(app.lead_bofs, 1);
  auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes[1], 0x11);
  EXPECT_EQ(frames[0].bytes[0], app.connection_address | 1);
  // 12 stored bytes: the UA to a DISC ends the exchange at 9600.
  receive(response(0x73, {1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(machine.uart(1)->bits_per_second(), 9600u);
  EXPECT_EQ(app.initiator_active, 0);
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_EQ(app.lead_bofs, 11);
}

TEST_F(InitiatorTest, SecondPollBringsTheIasConnect) {
  connect();
  receive(response(0x11));
  auto frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].bytes[1], 0x11);
  receive(response(0x11));
  frames = sent();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(Bytes(frames[0].bytes.begin() + 1, frames[0].bytes.end()), (Bytes{0x10, 0x80, 0x03, 0x01, 0x00}));
}

TEST_F(InitiatorTest, LongLsapsForTheNewerPhones) {
  struct Case {
    const char* nickname;
    Bytes connect;     // LM_CONNECT_DATA information field
    Bytes data_lsaps;  // the data frames' DLSAP, SLSAP
  };
  const Case cases[] = {{"Nokia 8210", {0x86, 0x04, 0x01, 0x00}, {0x06, 0x04}},
                        {"Nokia 6110", {0x82, 0x02, 0x01, 0x00}, {0x02, 0x02}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nickname);
    wire::open_port(machine, recorder);
    app.initiator_active = 1;
    receive(xid_response(c.nickname), 11);
    Bytes ua = response(0x73, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    receive(ua, 11);
    receive(response(0x11));
    receive(response(0x11));
    receive(response(0x30, {0x83, 0x00, 0x81, 0x00}));  // IAS connect confirm, N(s) 0
    sent();
    receive(response(0x52, {0x83, 0x00, 0x84, 0x00}));  // IAS answer, N(s) 1
    auto frames = sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Bytes(frames[0].bytes.begin() + 2, frames[0].bytes.end()), c.connect);
    receive(response(0x74, {0x83, 0x02, 0x81, 0x00}));  // data connect confirm, N(s) 2
    receive(response(0x91));
    receive(response(0xB1));
    frames = sent();
    ASSERT_EQ(frames.size(), 3u);
    const std::uint8_t controls[] = {0x76, 0x78, 0x7A};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(frames[i].bytes[1], controls[i]);
      EXPECT_EQ(Bytes(frames[i].bytes.begin() + 2, frames[i].bytes.begin() + 4), c.data_lsaps);
      EXPECT_TRUE(frames[i].fcs_good);
    }
  }
}

TEST_F(InitiatorTest, FromStepTenEachUnmatchedFrameBringsDiscAndRr) {
  connect();
  app.initiator_step = 10;
  const pc::Nanos before = machine.clock.now();
  receive(response(0xD1));
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes, (Bytes{static_cast<std::uint8_t>(app.connection_address | 1), 0x53}));
  EXPECT_EQ(frames[1].bytes[1] & 0x0F, 0x01);
  EXPECT_GE(machine.clock.now() - before, 500 * pc::kMillisecond);
}

// The poll after the DISC's pause goes only to a peer that stayed silent; a
// UA that came during the pause has put the peer back at 9600 bit/s, and the
// PC, still at 115200, would poll nobody (and a standard station hears noise).
TEST_F(InitiatorTest, NoPollAfterTheDiscPauseWhenThePeersUaCame) {
  connect();
  app.initiator_step = 10;
  Bytes ua = response(0x73, {kPhone[0], kPhone[1], kPhone[2], kPhone[3], 0x00, 0x00, 0x4C, 0x1B});
  const Bytes wire_ua = wire::encode(ua, 1);
  // The UA arrives 10 ms into the pause, a byte time apart at 115200 bit/s.
  pc::Nanos at = machine.clock.now() + 10 * pc::kMillisecond;
  for (std::uint8_t b : wire_ua) {
    at += 10 * pc::kSecond / 115200;
    machine.scheduler.at(at, [this, b] { machine.uart(1)->deliver(b, 115200); });
  }
  receive(response(0xD1));
  const auto frames = sent();
  ASSERT_EQ(frames.size(), 1u) << "the DISC alone";
  EXPECT_EQ(frames[0].bytes, (Bytes{static_cast<std::uint8_t>(app.connection_address | 1), 0x53}));
  EXPECT_GT(app.rx_count, 0) << "the UA waits in the queue for the main loop";
}

TEST_F(InitiatorTest, OutOfSequenceIFrameIsIgnored) {
  connect();
  receive(response(0x32, {0x83, 0x00, 0x81, 0x00}));  // N(s) 1 while V(r) is 0
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(app.vr, 0);
}

}  // namespace
