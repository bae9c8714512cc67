// The phone as the discovered station: the PC program's initiator exchange,
// played by the reference peer, against every model.
#include <gtest/gtest.h>

#include "line/phone/sim_phone.h"
#include "phone_test_support.h"

namespace {

using phone_test::Bytes;
using phone_test::InitiatorPc;
using phone_test::Kind;

struct Bench {
  explicit Bench(const std::string& model) : phone(machine, medium, *line::phone_model(model)), pc(machine, medium) {}
  pc::Machine machine;
  line::IrMedium medium;
  line::SimPhone phone;
  InitiatorPc pc;
  // Runs until the PC has finished and the phone is idle again.
  bool run(pc::Nanos limit = 10 * pc::kSecond) {
    return phone_test::run_until(machine, [&] { return pc.done && phone.idle() && !pc.sending(); }, limit);
  }
};

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

const std::vector<std::uint8_t> kNormalControls{0x11, 0x11, 0x30, 0x52, 0x74, 0x91, 0xB1, 0xD1, 0xD1, 0xD1, 0xD1, 0x73};

TEST(PhoneReceives, EveryModelAndKind) {
  const auto rows = phone_test::test_rows();
  struct Case {
    const char* model;
    Kind kind;
    int phone_class;
    std::uint8_t data_lsap;
  };
  const Case cases[] = {
      {"6110", Kind::GroupGraphic, 0, 2}, {"6110", Kind::LogoA, 0, 2}, {"6150", Kind::LogoA, 0, 2},
      {"8810", Kind::LogoA, 1, 6},        {"8810", Kind::GroupGraphic, 1, 6}, {"8210", Kind::LogoB, 2, 6},
      {"8850", Kind::LogoB, 2, 6},        {"8850", Kind::GroupGraphic, 2, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " kind " + std::to_string(static_cast<int>(c.kind)));
    Bench b(c.model);
    b.pc.start(c.kind, rows, 262, 2);
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.pc.phone_class, c.phone_class);
    EXPECT_EQ(b.pc.controls, kNormalControls);
    ASSERT_TRUE(b.phone.last_picture());
    EXPECT_EQ(b.phone.last_picture()->rows, rows);
    EXPECT_EQ(b.phone.last_picture()->operator_logo, c.kind != Kind::GroupGraphic);
    if (c.kind != Kind::GroupGraphic) {
      EXPECT_EQ(b.phone.last_picture()->mcc, 262);
      EXPECT_EQ(b.phone.last_picture()->mnc, 2);
    }
    EXPECT_TRUE(b.phone.errors().empty()) << b.phone.errors().front();
    // The frames the PC reads fields from.
    const Bytes& xid = b.pc.xid_answer;
    ASSERT_GE(xid.size(), 28u);
    EXPECT_EQ(xid[0], 0xFE);
    EXPECT_EQ(xid[1], 0xBF);
    EXPECT_EQ(Bytes(xid.begin() + 7, xid.begin() + 11), (Bytes{0x00, 0x00, 0x4C, 0x1B}));
    EXPECT_EQ(std::string(xid.begin() + 17, xid.begin() + 27), std::string("Nokia ") + c.model);
    EXPECT_GE(b.pc.connect_ua.size() + 2, 13u);
    EXPECT_EQ(b.pc.connect_ua[0], 0x5A);
    const auto& last = b.pc.received.back().body;
    EXPECT_EQ(last.size() + 2, 12u);  // the short UA that ends the exchange
    // The phone's IAS answer names its data LSAP; its confirm comes from it.
    bool ias_seen = false, confirm_seen = false;
    for (const auto& f : b.pc.received) {
      if (f.body[1] == 0x52) ias_seen = f.body.size() == 15 && f.body.back() == c.data_lsap;
      if (f.body[1] == 0x74) confirm_seen = f.body[3] == c.data_lsap && f.body[4] == 0x81;
    }
    EXPECT_TRUE(ias_seen);
    EXPECT_TRUE(confirm_seen);
    EXPECT_EQ(b.phone.speed(), 9600u);
    EXPECT_EQ(b.phone.state(), line::PhoneState::Idle);
  }
}

TEST(PhoneReceives, TheAnswerWaitsWhileTheSlotsComeBackToBack) {
  const auto rows = phone_test::test_rows();
  {
    // The program sends all seven discovery frames without a pause: the
    // phone's slot-2 answer can only go out once the final frame is over.
    Bench b("6110");
    b.pc.start(Kind::GroupGraphic, rows, 0, 0);
    ASSERT_TRUE(b.run());
    const auto& final_frame = b.pc.sent[6];
    ASSERT_EQ(final_frame.body[12], 0xFF);
    const auto& answer = b.phone.sent_frames().front();
    EXPECT_EQ(answer.body[12], 2);
    const pc::Nanos final_end = final_frame.time + 42 * line::IrMedium::byte_time(9600);
    EXPECT_GE(answer.start, final_end);
    EXPECT_LT(answer.start, final_end + 3 * pc::kMillisecond);
    EXPECT_TRUE(has_line(b.phone.log(), "NOTE"));
    EXPECT_TRUE(b.phone.errors().empty()) << b.phone.errors().front();
  }
  {
    // A discoverer that leaves its slot times gets the answer in the slot.
    Bench b("6110");
    b.pc.slot_wait = 80 * pc::kMillisecond;
    b.phone.set_answer_slot(4);
    b.pc.start(Kind::GroupGraphic, rows, 0, 0);
    ASSERT_TRUE(b.run());
    const auto& answer = b.phone.sent_frames().front();
    EXPECT_EQ(answer.body[12], 4);
    EXPECT_LT(answer.start, b.pc.sent[5].time);  // before slot 5's frame
    EXPECT_TRUE(b.phone.last_picture());
  }
}

TEST(PhoneReceives, FrameFaultsOfThePcAreRecorded) {
  const auto rows = phone_test::test_rows();
  struct Case {
    const char* name;
    std::function<void(Bytes&)> tamper;
    const char* error;
    bool picture;
    std::uint8_t connection = 0x5A;
  };
  const Case cases[] = {
      {"command without C/R", [](Bytes& f) { if (f[0] == 0x5B && f[1] == 0x32) f[0] = 0x5A; },
       "response (C/R bit clear) from the primary", false},
      {"P bit clear", [](Bytes& f) { if (f[0] == 0x5B && f[1] == 0x30 + 0x02) f[1] = 0x22; },
       "command without the P bit", true},
      {"negotiation", [](Bytes& f) { if (f[1] == 0x93) f[16] = 0x01; }, "not the set 01 01 3E", true},
      {"SNRM address", [](Bytes& f) { if (f[1] == 0x93) f[0] = 0xFD; }, "SNRM with address FD", true},
      // The program draws any even connection address, the reserved ones too.
      {"broadcast connection address", {}, "FE is the broadcast address", true, 0xFE},
      {"null connection address", {}, "00 is the reserved null address", true, 0x00},
      {"data LSAP", [](Bytes& f) { if (f[1] == 0x54) f[2] = 0x85; }, "connect request to LSAP 05", false},
      {"data frame LSAP", [](Bytes& f) { if (f[1] == 0x78) f[3] = 0x09; }, "without a connection", false},
      {"segment byte", [](Bytes& f) { if (f[1] == 0x76) f[4] = 0x81; }, "segment byte 81", true},
      {"N(r)", [](Bytes& f) { if (f[1] == 0x54) f[1] = 0xB4; }, "N(r) 5 is neither", false},
      {"N(s)", [](Bytes& f) { if (f[1] == 0x76) f[1] = 0x7C; }, "N(s) 6, expected 3", false},
      {"trailer", [](Bytes& f) { if (f[1] == 0x7A) f[f.size() - 1] = 0x00; }, "00 DB A5", true},
      {"network code", [](Bytes& f) { if (f[1] == 0x76) f[21] = 0xAB; }, "not 0-9", false},
      {"discovery version", [](Bytes& f) { if (f[1] == 0x3F) f[13] = 0x01; }, "discovery with version 01", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b("6110");
    b.pc.tamper = c.tamper;
    b.pc.connection = c.connection;
    b.pc.start(Kind::LogoA, rows, 466, 1);
    phone_test::run_until(b.machine, [&] { return b.pc.done && b.phone.idle(); }, 10 * pc::kSecond);
    phone_test::run_for(b.machine, 4 * pc::kSecond);
    EXPECT_TRUE(has_line(b.phone.errors(), c.error)) << (b.phone.errors().empty() ? "no error" : b.phone.errors().front());
    EXPECT_EQ(b.phone.last_picture().has_value(), c.picture);
    EXPECT_EQ(b.phone.state(), line::PhoneState::Idle);
    EXPECT_EQ(b.phone.speed(), 9600u);
  }
}

TEST(PhoneReceives, FaultsThePhoneCanBeToldToMake) {
  const auto rows = phone_test::test_rows();
  {
    // Reception off: the phone hears nothing and answers nothing.
    Bench b("6110");
    b.phone.reception(false);
    b.pc.start(Kind::GroupGraphic, rows, 0, 0);
    phone_test::run_for(b.machine, 2 * pc::kSecond);
    EXPECT_TRUE(b.phone.sent_frames().empty());
    EXPECT_TRUE(b.pc.received.empty());
    b.phone.reception(true);
    b.pc.start(Kind::GroupGraphic, rows, 0, 0);
    EXPECT_TRUE(b.run());
    EXPECT_TRUE(b.phone.last_picture());
  }
  {
    // A slot beyond the six offered: no answer at all.
    Bench b("8210");
    b.phone.set_answer_slot(6);
    b.pc.start(Kind::LogoB, rows, 262, 2);
    phone_test::run_for(b.machine, 2 * pc::kSecond);
    EXPECT_TRUE(b.pc.received.empty());
    EXPECT_EQ(b.phone.exchanges(), 0);
  }
  {
    // Silent after three frames: XID answer, UA, one RR; the phone gives the
    // link up when the PC stops polling and is ready again at 9600 bit/s.
    Bench b("6110");
    b.phone.fall_silent_after(3);
    b.pc.start(Kind::GroupGraphic, rows, 0, 0);
    phone_test::run_for(b.machine, 6 * pc::kSecond);
    EXPECT_EQ(b.pc.received.size(), 3u);
    EXPECT_FALSE(b.phone.last_picture());
    EXPECT_EQ(b.phone.state(), line::PhoneState::Idle);
    EXPECT_EQ(b.phone.speed(), 9600u);
  }
  {
    // A corrupted connect confirm: the PC drops it and polls with RR, and
    // the phone sends the confirm again.
    Bench b("8810");
    b.phone.corrupt_frame(5);
    b.pc.start(Kind::LogoA, rows, 466, 1);
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.pc.bad_fcs, 1);
    ASSERT_TRUE(b.phone.last_picture());
    EXPECT_EQ(b.phone.last_picture()->mcc, 466);
    EXPECT_TRUE(b.phone.sent_frames()[4].corrupted);
    EXPECT_EQ(b.phone.sent_frames()[4].body, b.phone.sent_frames()[5].body);
    EXPECT_TRUE(b.phone.errors().empty()) << b.phone.errors().front();
  }
}

TEST(PhoneReceives, GarbageAndBadFramesAreDropped) {
  const auto rows = phone_test::test_rows();
  Bench b("6150");
  // Noise at the phone's speed and at another, then a frame with a bad FCS:
  // nothing of it is answered.
  for (int i = 0; i < 300; ++i) b.phone.ir_receive(static_cast<std::uint8_t>(i * 73 + 5), i % 3 ? 9600 : 115200);
  EXPECT_TRUE(b.phone.sent_frames().empty());
  const std::size_t before = b.phone.log().size();
  b.pc.corrupt = {1};
  b.pc.start(Kind::GroupGraphic, rows, 0, 0);
  ASSERT_TRUE(b.run());
  EXPECT_TRUE(has_line(b.phone.errors(), "bad FCS"));
  EXPECT_TRUE(b.phone.last_picture());
  // The PC's RR after its DISC comes at 115200 bit/s, when the phone is back
  // at 9600: light at another speed, not an error.
  phone_test::run_for(b.machine, pc::kSecond);
  const auto log = b.phone.log();
  EXPECT_TRUE(has_line({log.begin() + static_cast<std::ptrdiff_t>(before), log.end()},
                       "light at 115200 bit/s while listening at 9600"));
  for (const auto& e : b.phone.errors()) {
    const bool expected = e.find("bad FCS") != std::string::npos || e.find("broken off") != std::string::npos ||
                          e.find("runs past") != std::string::npos || e.find("too short") != std::string::npos;
    EXPECT_TRUE(expected) << e;
  }
}

}  // namespace

namespace {

TEST(PhoneReceives, NoisyLineLeavesThePhoneAtRest) {
  // The PC program never sends a frame again, so a lost one ends its
  // exchange in its time-out; the phone gives the link up when the polls
  // stop, and keeps a picture only when every frame of it was good.
  const auto rows = phone_test::test_rows();
  for (double rate : {1e-4, 1e-3, 1e-2}) {
    int stored = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::to_string(rate) + " seed " + std::to_string(seed));
      pc::Machine machine;
      line::IrMedium phone_side, pc_side;
      line::SimPhone phone(machine, phone_side, *line::phone_model("8210"));
      InitiatorPc pc(machine, pc_side);
      phone_test::NoisyLink link(phone_side, pc_side, rate, seed);
      pc.start(Kind::LogoB, rows, 262, 2);
      ASSERT_TRUE(phone_test::run_until(machine, [&] { return pc.done && phone.idle(); }, 30 * pc::kSecond));
      phone_test::run_for(machine, 4 * pc::kSecond);
      EXPECT_TRUE(phone.idle());
      EXPECT_EQ(phone.speed(), 9600u);
      if (phone.last_picture()) {
        ++stored;
        EXPECT_EQ(phone.last_picture()->rows, rows);
        EXPECT_EQ(phone.last_picture()->mcc, 262);
      }
    }
    if (rate < 1e-3) {
      EXPECT_GE(stored, 5);
    }
  }
}

}  // namespace
