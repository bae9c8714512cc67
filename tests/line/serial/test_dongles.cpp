// Every dongle kind through the tty bridge against a model of that dongle
// (dongle_models.h): the program's own switching to 9600 and 115200 bit/s
// brings the dongle to that speed by the dongle's documented sequence and
// timing, the program's control byte never goes out as light, and data
// passes both ways at the new speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/ir_medium.h"
#include "line/line_fixture.h"
#include "line/serial/dongle_kinds.h"
#include "line/serial/dongle_models.h"
#include "pc/machine.h"
#include "pc/uart.h"

namespace {

using dongle_test::DongleRig;

// The far side of the infrared: keeps what it sees, sends when told.
class FarSide : public line::IrEndpoint {
 public:
  explicit FarSide(line::IrMedium& medium) : medium_(medium) { medium_.join(this); }
  ~FarSide() override { medium_.leave(this); }
  void ir_receive(std::uint8_t byte, std::uint32_t bits) override { seen.push_back({byte, bits}); }
  void send(std::uint8_t byte, std::uint32_t bits) { medium_.transmit(this, byte, bits); }
  struct Seen {
    std::uint8_t byte;
    std::uint32_t bits;
  };
  std::vector<Seen> seen;

 private:
  line::IrMedium& medium_;
};

void run_for(pc::Machine& m, pc::Nanos d) {
  const pc::Nanos end = m.clock.now() + d;
  while (m.clock.now() < end) {
    m.spend(20 * pc::kMicrosecond);
    pc::inportb(0x80);
  }
}

struct Case {
  const char* kind;
  std::uint32_t speed;
  std::uint32_t reached;  // what the dongle can do of it
};

class DongleKinds : public ::testing::TestWithParam<Case> {};

TEST_P(DongleKinds, TheProgramsSwitchingBringsTheDongleToItsSpeed) {
  const Case c = GetParam();
  pc::Machine m;
  line::IrMedium medium;
  FarSide far(medium);
  DongleRig rig(m, c.kind, &medium);
  ASSERT_TRUE(rig.bridge) << rig.error;
  m.attach_serial(0, &rig.bridge->port(0));
  line_test::ComPort com1{0x3F8};
  com1.open(12);
  if (c.speed == 115200) {
    com1.close();
    com1.open(1);
  }
  run_for(m, 2 * pc::kMillisecond);

  EXPECT_TRUE(rig.faults().empty()) << rig.faults().front();
  EXPECT_EQ(rig.model->data_speed(m.clock.now()), c.reached);
  EXPECT_EQ(rig.tty->port_speed(), c.reached);
  if (line::find_dongle(c.kind)->control != line::DongleKind::Control::PassThrough) {
    EXPECT_EQ(rig.bridge->dongle_speed(), c.reached);
  }
  EXPECT_TRUE(rig.tty->light_sent.empty()) << "the control byte went out as light";
  if (c.reached != c.speed) {
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_NE(rig.told[0].find(std::to_string(c.speed)), std::string::npos) << rig.told[0];
    m.attach_serial(0, nullptr);
    return;
  }
  EXPECT_TRUE(rig.told.empty()) << rig.told.front();

  // A frame out, an answer back.
  const std::vector<std::uint8_t> frame = {0xC0, 0xFF, 0x93, 0x01, 0xC1};
  com1.send(frame);
  run_for(m, 2 * pc::kMillisecond);
  ASSERT_EQ(far.seen.size(), frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) {
    EXPECT_EQ(far.seen[i].byte, frame[i]) << i;
    EXPECT_EQ(far.seen[i].bits, c.speed) << i;
  }
  for (std::uint8_t b : std::vector<std::uint8_t>{0xC0, 0xFF, 0x73, 0xC1}) {
    far.send(b, c.speed);
    run_for(m, line::IrMedium::byte_time(c.speed));
  }
  far.send(0x42, c.speed == 9600 ? 19200 : 9600);  // light at another speed: an error, never a byte
  run_for(m, 2 * pc::kMillisecond);
  std::vector<std::uint8_t> got;
  std::vector<std::uint8_t> status;
  for (std::uint8_t lsr = com1.lsr(); lsr & 0x01; lsr = com1.lsr()) {
    status.push_back(lsr);  // the error bits clear when read
    got.push_back(pc::inportb(0x3F8));
  }
  ASSERT_EQ(got.size(), 5u);
  got.pop_back();  // the UART's garbage for the character it could not read
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0xC0, 0xFF, 0x73, 0xC1}));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(status[i] & 0x08, 0) << i;
  EXPECT_EQ(status[4] & 0x08, 0x08) << "framing error";
  EXPECT_TRUE(rig.faults().empty()) << rig.faults().front();

  // Back to 9600 bit/s, as after every exchange.
  com1.close();
  com1.open(12);
  run_for(m, 2 * pc::kMillisecond);
  EXPECT_EQ(rig.model->data_speed(m.clock.now()), 9600u);
  EXPECT_EQ(rig.tty->port_speed(), 9600u);
  EXPECT_TRUE(rig.faults().empty()) << rig.faults().front();
  m.attach_serial(0, nullptr);
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const line::DongleKind* kind : line::dongle_kinds()) {
    for (std::uint32_t speed : {9600u, 115200u}) {
      const std::uint32_t reached = kind->supports(speed) ? speed : 9600;
      cases.push_back({kind->name.data(), speed, reached});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DongleKinds, ::testing::ValuesIn(all_cases()), [](const auto& test) {
  std::string name = std::string(test.param.kind) + "_" + std::to_string(test.param.speed);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(DongleMa600, AMissingEchoOfTheSpeedByteIsTold) {
  for (bool echoes : {true, false}) {
    SCOPED_TRACE(echoes ? "echoes" : "silent");
    pc::Machine m;
    DongleRig rig(m, "ma600");
    ASSERT_TRUE(rig.bridge) << rig.error;
    static_cast<dongle_test::Ma600Model&>(*rig.model).echoes = echoes;
    m.attach_serial(0, &rig.bridge->port(0));
    line_test::ComPort com1{0x3F8};
    com1.open(12);
    run_for(m, 2 * pc::kMillisecond);
    EXPECT_EQ(com1.lsr() & 0x01, 0) << "the echo never reaches the program";
    if (echoes) {
      EXPECT_TRUE(rig.told.empty()) << rig.told.front();
    } else {
      ASSERT_EQ(rig.told.size(), 1u);
      EXPECT_NE(rig.told[0].find("did not echo"), std::string::npos) << rig.told[0];
    }
    m.attach_serial(0, nullptr);
  }
}

TEST(DongleKindTable, NamesAreUniqueAndEveryKindCanRunAt9600) {
  std::vector<std::string_view> names;
  for (const line::DongleKind* kind : line::dongle_kinds()) {
    SCOPED_TRACE(kind->name);
    for (std::string_view n : names) EXPECT_NE(n, kind->name);
    names.push_back(kind->name);
    EXPECT_TRUE(kind->supports(9600));
    EXPECT_EQ(line::find_dongle(kind->name), kind);
    if (kind->control == line::DongleKind::Control::Driven) {
      EXPECT_TRUE(kind->reset && kind->set_speed);
    }
  }
  EXPECT_EQ(line::dongle_kinds().front()->name, "tekram");
  EXPECT_EQ(line::find_dongle("irmate"), nullptr);
}

}  // namespace
