// The simulated phone told to behave as a standard station may: its
// options, how --line passes them, and what each does to a discoverer that
// does not allow for it (the reference peer that plays the PC program's
// canned exchange).
#include <gtest/gtest.h>

#include <string>

#include "line/line_factory.h"
#include "line/phone/phone_options.h"
#include "line/phone/sim_phone.h"
#include "pc/uart.h"
#include "phone_test_support.h"

namespace {

using phone_test::InitiatorPc;
using phone_test::Bytes;
using phone_test::Kind;

TEST(PhoneOptions, EveryOptionIsReadAndAnythingElseRefused) {
  std::string error;
  auto o = line::parse_phone_options("slot=4,busy,turnaround=10,lsap,client,ber=1e-4,seed=9", error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->slot, 4);
  EXPECT_FALSE(o->random_slot);
  EXPECT_TRUE(o->busy);
  EXPECT_EQ(o->turnaround_ms, 10);
  EXPECT_TRUE(o->free_lsap);
  EXPECT_TRUE(o->free_client);
  EXPECT_DOUBLE_EQ(*o->ber, 1e-4);
  EXPECT_EQ(o->seed, 9u);

  o = line::parse_phone_options("strict", error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->random_slot && o->busy && o->free_lsap && o->free_client);
  EXPECT_EQ(o->turnaround_ms, 5);
  EXPECT_FALSE(o->slot);

  o = line::parse_phone_options("", error);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->busy || o->random_slot || o->slot || o->ber || o->turnaround_ms);

  // The numbers after speeds= are more speeds; the list ends at the next
  // option.
  o = line::parse_phone_options("speeds=9600,19200,57600,busy,lose-ua=2,disconnect=12", error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->speeds, 0x02 | 0x04 | 0x10);
  EXPECT_TRUE(o->busy);
  EXPECT_EQ(o->lose_ua, 2);
  EXPECT_EQ(o->disconnect_s, 12);
  o = line::parse_phone_options("speeds=9600", error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->speeds, 0x02);
  EXPECT_EQ(o->lose_ua, 0);
  EXPECT_EQ(o->disconnect_s, 0);
  EXPECT_EQ(line::phone_disconnect_bits(3), 0x01);
  EXPECT_EQ(line::phone_disconnect_bits(12), 0x07);
  EXPECT_EQ(line::phone_disconnect_bits(40), 0xFF);
  EXPECT_EQ(line::phone_disconnect_bits(10), 0x00);

  for (const char* bad : {"slot=6", "slot=-1", "slot=", "slot=two", "busy=1", "turnaround=3", "turnaround=",
                          "ber=2", "ber=-0.1", "ber=x", "ber=", "seed=-1", "seed=99999999999", "loud", "busy,,lsap",
                          "lsap=0x10", "speeds=", "speeds=19200", "speeds=19200,38400", "speeds=9600,14400",
                          "speeds=2400,9600", "speeds=9600,,19200", "lose-ua=", "lose-ua=-1", "lose-ua=x",
                          "disconnect=10", "disconnect=2", "disconnect=41", "disconnect="}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_FALSE(line::parse_phone_options(bad, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(PhoneOptions, TheLineGivesThePhoneItsOptions) {
  pc::Machine m;
  std::string error;
  auto l = line::make_line(m, "phone:8810,strict,seed=7", error);
  ASSERT_TRUE(l) << error;
  auto& phone = dynamic_cast<line::SimPhone&>(*l->phone());
  EXPECT_EQ(phone.model(), "8810");
  EXPECT_TRUE(phone.options().busy);
  EXPECT_TRUE(phone.options().random_slot);
  EXPECT_EQ(phone.options().turnaround_ms, 5);
  EXPECT_GE(phone.info().data_lsap, 0x10);
  EXPECT_LE(phone.info().data_lsap, 0x2F);
  l.reset();

  // Options without a model: the 6110.
  l = line::make_line(m, "phone:,busy", error);
  ASSERT_TRUE(l) << error;
  EXPECT_EQ(l->phone()->model(), "6110");
  l.reset();

  for (const char* bad : {"phone:6110,loud", "phone:6110,ber=2", "phone:3310,busy"}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_FALSE(line::make_line(m, bad, error));
    EXPECT_FALSE(error.empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.uart(i)->device(), nullptr) << "nothing left attached";
  }
}

struct Bench {
  explicit Bench(const std::string& options) : phone(machine, medium, *line::phone_model("6110")), pc(machine, medium) {
    std::string error;
    EXPECT_TRUE(phone.configure(options, error)) << error;
  }
  pc::Machine machine;
  line::IrMedium medium;
  line::SimPhone phone;
  InitiatorPc pc;
  bool run() {
    return phone_test::run_until(machine, [&] { return pc.done && phone.idle() && !pc.sending(); }, 20 * pc::kSecond);
  }
  bool complained(const std::string& part) const {
    for (const auto& e : phone.errors())
      if (e.find(part) != std::string::npos) return true;
    return false;
  }
};

// Each way of a standard station breaks the canned exchange that does not
// allow for it, and the phone says why where the PC's frame was at fault.
TEST(PhoneOptions, EachWayIsOneTheCannedExchangeFallsOver) {
  const auto rows = phone_test::test_rows();
  struct Case {
    const char* options;
    pc::Nanos slot_wait;
    bool delivered;
    const char* complaint;  // nullptr: none at all
  };
  const Case cases[] = {
      // Slots back to back: the answer in slot 4 collides with the frames
      // that follow, the final frame is missed, the SNRM dropped.
      {"slot=4,busy", 0, false, "media busy"},
      // Slot times kept, but the canned SNRM follows the answer at once,
      // before the final frame: a station still in its reply state drops
      // it. Nothing the PC sent was wrong in itself.
      {"slot=2,busy", 80 * pc::kMillisecond, false, nullptr},
      // Without the media-busy rule the phone waits for the discovery's end.
      {"slot=4", 0, true, nullptr},
      // Frames 30 us after the phone's own, where it asked for 5 ms.
      {"turnaround=5", 80 * pc::kMillisecond, false, "it asked for 5 ms"},
      // The data LSAP that the IAS answer names is not the canned LSAP 2.
      {"lsap", 80 * pc::kMillisecond, false, "IrLMP connect request to LSAP 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + (c.slot_wait ? ", slot times kept" : ", slots back to back"));
    Bench b(c.options);
    b.pc.slot_wait = c.slot_wait;
    b.pc.start(Kind::GroupGraphic, rows, 0, 0);
    b.run();
    EXPECT_EQ(b.phone.last_picture().has_value(), c.delivered);
    if (c.complaint) {
      EXPECT_TRUE(b.complained(c.complaint));
    } else {
      EXPECT_TRUE(b.phone.errors().empty()) << b.phone.errors().front();
    }
  }
}

// The speeds and the link disconnect time the phone offers, in its UA (to
// the reference PC's SNRM) and in its SNRM (as it beams to the reference
// PC), and what it connects with.
TEST(PhoneOptions, TheOfferCarriesTheSpeedsAndTheDisconnectTime) {
  struct Case {
    const char* options;
    std::uint8_t baud, disconnect;
    std::uint32_t bits_per_second;  // with the PC's offer of 9600 to 115200
  };
  const Case cases[] = {{"", 0x3E, 0x01, 115200},
                        {"speeds=9600", 0x02, 0x01, 9600},
                        {"speeds=9600,19200,38400", 0x0E, 0x01, 38400},
                        {"speeds=9600,57600,disconnect=12", 0x12, 0x07, 57600},
                        {"disconnect=40", 0x3E, 0xFF, 115200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Bench b(c.options);
    b.pc.slot_wait = 80 * pc::kMillisecond;
    b.pc.start(Kind::GroupGraphic, phone_test::test_rows(), 0, 0);
    ASSERT_TRUE(phone_test::run_until(b.machine, [&] { return !b.pc.connect_ua.empty(); }, 5 * pc::kSecond));
    const Bytes& ua = b.pc.connect_ua;  // address, control, two addresses, parameters
    ASSERT_GE(ua.size(), 10u + 21u);
    EXPECT_EQ(ua[10], 0x01);
    EXPECT_EQ(ua[12], c.baud);
    EXPECT_EQ(ua[28], 0x08);
    EXPECT_EQ(ua[30], c.disconnect);
    phone_test::run_for(b.machine, 50 * pc::kMillisecond);
    ASSERT_TRUE(b.phone.link());
    EXPECT_EQ(b.phone.link()->bits_per_second, c.bits_per_second);
    EXPECT_EQ(b.phone.speed(), c.bits_per_second);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("beaming, ") + c.options);
    pc::Machine machine;
    line::IrMedium medium;
    line::SimPhone phone(machine, medium, *line::phone_model("6110"));
    phone_test::ResponderPc pc(machine, medium);
    std::string error;
    ASSERT_TRUE(phone.configure(c.options, error)) << error;
    phone.send_group_graphic(phone_test::test_rows());
    ASSERT_TRUE(phone_test::run_until(machine, [&] { return phone.link().has_value(); }, 5 * pc::kSecond));
    Bytes snrm;
    for (const auto& f : phone.sent_frames()) {
      if (f.body.size() > 2 && f.body[1] == 0x93) snrm = f.body;
    }
    ASSERT_GE(snrm.size(), 11u + 21u);
    EXPECT_EQ(snrm[13], c.baud);
    EXPECT_EQ(snrm[31], c.disconnect);
    EXPECT_EQ(phone.link()->bits_per_second, c.bits_per_second);
    EXPECT_EQ(phone.link()->disconnect, (c.disconnect == 0x07 ? 12 : c.disconnect == 0xFF ? 40 : 3) * pc::kSecond);
  }
}

// lose-ua=N: the first N UAs that answer an SNRM are damaged, whichever
// side sends them. The phone's own UA leaves with a broken FCS (and the
// phone is connected all the same); the PC's UA to the phone's SNRM goes
// unheard, so the phone sends its SNRM again.
TEST(PhoneOptions, LostUasAreTheFirstOnesOnly) {
  for (const int lost : {0, 1, 2}) {
    SCOPED_TRACE(lost);
    const std::string options = "lose-ua=" + std::to_string(lost);
    {
      Bench b(options);
      b.pc.slot_wait = 80 * pc::kMillisecond;
      b.pc.start(Kind::GroupGraphic, phone_test::test_rows(), 0, 0);
      b.run();
      std::vector<bool> uas;  // damaged or not, in order
      for (const auto& f : b.phone.sent_frames()) {
        if (f.body.size() > 10 && f.body[1] == 0x73) uas.push_back(f.corrupted);
      }
      ASSERT_FALSE(uas.empty());
      EXPECT_EQ(uas[0], lost > 0);
      EXPECT_EQ(b.pc.connect_ua.empty(), lost > 0) << "the reference PC heard no UA";
      EXPECT_EQ(b.phone.last_picture().has_value(), lost == 0);
    }
    pc::Machine machine;
    line::IrMedium medium;
    line::SimPhone phone(machine, medium, *line::phone_model("6110"));
    phone_test::ResponderPc pc(machine, medium);
    std::string error;
    ASSERT_TRUE(phone.configure(options, error)) << error;
    phone.send_group_graphic(phone_test::test_rows());
    // Two seconds: room for the phone's F-timer, not for the reference PC's
    // link time-out, after which it would hear a later SNRM at 9600 bit/s.
    phone_test::run_for(machine, 2 * pc::kSecond);
    int snrms = 0;
    for (const auto& f : phone.sent_frames()) snrms += f.body.size() > 2 && f.body[1] == 0x93;
    bool connected = false;
    for (const auto& l : phone.log()) connected = connected || l.find("connected at") != std::string::npos;
    EXPECT_EQ(connected, lost == 0);
    if (lost > 0) {
      EXPECT_GT(snrms, 1) << "the SNRM went again";
    } else {
      EXPECT_EQ(snrms, 1);
    }
  }
}

}  // namespace
