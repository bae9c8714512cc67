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

  for (const char* bad : {"slot=6", "slot=-1", "slot=", "slot=two", "busy=1", "turnaround=3", "turnaround=",
                          "ber=2", "ber=-0.1", "ber=x", "ber=", "seed=-1", "seed=99999999999", "loud", "busy,,lsap",
                          "lsap=0x10"}) {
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

}  // namespace
