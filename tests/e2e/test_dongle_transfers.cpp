// Whole exchanges with the simulated phone through every dongle kind: the
// program drives its own transceiver, the tty bridge drives a model of the
// dongle (tests/line/serial/dongle_models.h), whose light reaches the phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "base/app_state.h"
#include "editor/picture.h"
#include "line/ir_medium.h"
#include "line/line_factory.h"
#include "line/phone/sim_phone.h"
#include "line/serial/dongle_kinds.h"
#include "line/serial/dongle_models.h"
#include "pc/services.h"
#include "program_run.h"

namespace {

using Rows = std::array<std::uint8_t, 126>;

Rows test_rows() {
  Rows rows{};
  for (int k = 0; k < 126; ++k) rows[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>((k * 53 + 7) & 0xFF);
  return rows;
}

Rows current_rows() {
  PictureRows rows{};
  picture_to_rows(rows);
  return rows;
}

// The bridge of one kind on a dongle model, and the phone on the other side
// of the infrared.
class DongleLine : public line::Line {
 public:
  DongleLine(pc::Machine& machine, const std::string& kind) : machine_(machine), rig(machine, kind, &medium) {
    if (!rig.bridge) return;
    for (int i = 0; i < 4; ++i)
      if (machine.uart(i)) machine.attach_serial(i, &rig.bridge->port(i));
    phone_ = line::make_sim_phone(machine, medium, "6110");
  }
  ~DongleLine() override {
    for (int i = 0; i < 4; ++i)
      if (machine_.uart(i)) machine_.attach_serial(i, nullptr);
  }
  line::PhoneControl* phone() override { return phone_.get(); }

  pc::Machine& machine_;
  line::IrMedium medium;
  dongle_test::DongleRig rig;
  std::unique_ptr<line::PhoneControl> phone_;
};

constexpr std::uint16_t KEY_G = 0x2247;

// A picture to the phone and one back through dongle `kind`, whose port
// reports `line_speeds`; every frame of the phone once connected at `link`
// bit/s.
void link_through(const char* kind, const std::string& phone_options, std::uint8_t line_speeds, std::uint32_t link) {
  DongleLine* line = nullptr;
  e2e::ProgramRun run([&](pc::Machine& m) {
    auto made = std::make_unique<DongleLine>(m, kind);
    line = made.get();
    return made;
  });
  ASSERT_TRUE(line && line->rig.bridge) << line->rig.error;
  run.start();
  std::string error;
  ASSERT_TRUE(run.phone().configure(phone_options, error)) << error;
  EXPECT_EQ(pc::serial_port_speeds(app.com_index), line_speeds);
  picture_from_rows(test_rows());
  run.machine().keyboard.push(KEY_G);
  ASSERT_TRUE(run.run_until([&] { return run.phone().last_picture().has_value() && app.initiator_active == 0; }));
  EXPECT_EQ(run.phone().last_picture()->rows, test_rows());

  Rows back = test_rows();
  std::reverse(back.begin(), back.end());
  run.phone().send_group_graphic(back);
  ASSERT_TRUE(run.run_until([] { return app.content_kind == CONTENT_GROUP_GRAPHIC; }));
  EXPECT_EQ(current_rows(), back);

  auto& phone = dynamic_cast<line::SimPhone&>(run.phone());
  int connected_frames = 0;
  for (const auto& f : phone.sent_frames()) {
    // Its I-frames: sent on the connection.
    if (f.body.size() >= 2 && (f.body[1] & 0x01) == 0) {
      EXPECT_EQ(f.bits_per_second, link);
      ++connected_frames;
    }
  }
  EXPECT_GT(connected_frames, 4) << "I-frames of the phone";
  EXPECT_TRUE(phone.errors().empty()) << phone.errors().front();
  EXPECT_TRUE(line->rig.told.empty()) << line->rig.told.front();
  EXPECT_TRUE(line->rig.faults().empty()) << line->rig.faults().front();
}

class ThroughEveryDongle : public ::testing::TestWithParam<const char*> {};

// The phone and every kind that has 115200 bit/s meet there.
TEST_P(ThroughEveryDongle, PictureToThePhoneAndGroupGraphicBack) {
  const line::DongleKind* kind = line::find_dongle(GetParam());
  ASSERT_NE(kind, nullptr);
  link_through(GetParam(), "", static_cast<std::uint8_t>(kind->speed_bits() & 0x3E), 115200);
}

// Every kind that can run at 115200 bit/s, the phone's fastest speed.
std::vector<const char*> fast_kinds() {
  std::vector<const char*> kinds;
  for (const line::DongleKind* kind : line::dongle_kinds())
    if (kind->supports(115200)) kinds.push_back(kind->name.data());
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThroughEveryDongle, ::testing::ValuesIn(fast_kinds()), [](const auto& test) {
  std::string name = test.param;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The dongle's speeds take part in the choice: the program offers only those
// the dongle has, so the link runs at the fastest speed that the dongle and
// the phone share, both ways, without the dongle ever being asked for a
// speed it lacks. The old Belkin has 9600 bit/s only; the ESI 9600, 19200
// and 115200; the ACT-220L all but 38400.
TEST(ThroughASlowDongle, TheLinkRunsAtTheFastestSpeedTheDongleAndThePhoneShare) {
  struct Case {
    const char* kind;
    const char* phone_options;
    std::uint8_t line_speeds;
    std::uint32_t link;
  };
  for (const Case& c : {Case{"old_belkin", "", 0x02, 9600}, Case{"esi", "speeds=9600,19200,38400", 0x26, 19200},
                        Case{"actisys", "speeds=9600,38400,57600", 0x36, 57600}}) {
    SCOPED_TRACE(std::string(c.kind) + ", phone " + c.phone_options);
    link_through(c.kind, c.phone_options, c.line_speeds, c.link);
  }
}

}  // namespace
