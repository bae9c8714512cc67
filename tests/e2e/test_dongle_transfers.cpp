// Whole exchanges with the simulated phone through every dongle kind: the
// program drives its own transceiver, the tty bridge drives a model of the
// dongle (tests/line/serial/dongle_models.h), whose light reaches the phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include "base/app_state.h"
#include "editor/picture.h"
#include "line/ir_medium.h"
#include "line/line_factory.h"
#include "line/phone/sim_phone.h"
#include "line/serial/dongle_kinds.h"
#include "line/serial/dongle_models.h"
#include "line/sir_codec.h"
#include "line/turnaround_cover.h"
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
  DongleLine(pc::Machine& machine, const std::string& kind,
             line::TtyCalls::Kind port = line::TtyCalls::Kind::UsbSerial)
      : machine_(machine), rig(machine, kind, &medium, port) {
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

// How soon after the program's UA has left the light the dongle passes
// light at 115200 bit/s with the port at that speed: watched on the medium,
// then probed every 20 us of machine time.
class SwitchProbe : public line::IrEndpoint {
 public:
  SwitchProbe(pc::Machine& machine, DongleLine& line) : machine_(machine), line_(line) { line_.medium.join(this); }
  ~SwitchProbe() override { line_.medium.leave(this); }
  void ir_receive(std::uint8_t byte, std::uint32_t bits_per_second) override {
    if (bits_per_second != 9600 || !reader_.take(byte) || !reader_.frame().fcs_good) return;
    if (reader_.frame().bytes.size() < 2 || reader_.frame().bytes[1] != 0x73 || ua_end_ >= 0) return;
    ua_end_ = machine_.clock.now();
    probe();
  }
  // From the UA's end to 115200 bit/s; -1 while unknown.
  pc::Nanos switch_time() const { return ready_ >= 0 ? ready_ - ua_end_ : -1; }

 private:
  void probe() {
    const pc::Nanos now = machine_.clock.now();
    if (line_.rig.model->data_speed(now) == 115200 && line_.rig.tty->port_speed() == 115200) {
      ready_ = now;
      return;
    }
    if (now - ua_end_ < 200 * pc::kMillisecond)
      machine_.scheduler.at(now + 20 * pc::kMicrosecond, [this] { probe(); });
  }
  pc::Machine& machine_;
  DongleLine& line_;
  line::sir::Deframer reader_;
  pc::Nanos ua_end_ = -1, ready_ = -1;
};

// The phone sends its first frame at 115200 bit/s once the minimum turnaround
// the line asks for in the UA (10 ms, the longest IrLAP has) has passed. The
// kinds whose speed change is a command or a line change are there by then,
// on a native port and on a USB serial adapter; those whose every change
// begins with the dongle's reset and its documented pauses cannot be, but are
// there well before the phone sends its first frame again after its F-timer
// (500 ms).
TEST(SwitchAfterTheUa, EveryKindOnEveryPortIsAtTheNewSpeedInTime) {
  const std::set<std::string> slow = {"act200l", "ma600", "girbil", "mcp2120", "toim3232"};
  for (const char* kind : fast_kinds()) {
    const pc::Nanos limit = slow.count(kind) ? 500 * pc::kMillisecond : line::kLongestTurnaround;
    for (const auto port : {line::TtyCalls::Kind::Native, line::TtyCalls::Kind::UsbSerial}) {
      DongleLine* line = nullptr;
      e2e::ProgramRun run([&](pc::Machine& m) {
        auto made = std::make_unique<DongleLine>(m, kind, port);
        line = made.get();
        return made;
      });
      ASSERT_TRUE(line && line->rig.bridge);
      run.start();
      SwitchProbe probe(run.machine(), *line);
      run.phone().send_group_graphic(test_rows());
      run.run_until([&] { return probe.switch_time() >= 0; }, 5 * pc::kSecond);
      std::printf("%-10s %-6s %7.2f ms\n", kind, port == line::TtyCalls::Kind::Native ? "native" : "usb",
                  static_cast<double>(probe.switch_time()) / 1e6);
      ASSERT_GE(probe.switch_time(), 0) << kind << ": never at 115200 bit/s";
      EXPECT_LE(probe.switch_time(), limit) << kind;
    }
  }
}

}  // namespace
