// The phone as the discovering station: it beams to the PC program's
// responder exchange, played by the reference peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "line/phone/sim_phone.h"
#include "phone_test_support.h"

namespace {

using phone_test::Bytes;
using phone_test::ResponderPc;

struct Bench {
  explicit Bench(const std::string& model = "6110")
      : phone(machine, medium, *line::phone_model(model)), pc(machine, medium) {}
  pc::Machine machine;
  line::IrMedium medium;
  line::SimPhone phone;
  ResponderPc pc;
  bool run(pc::Nanos limit = 10 * pc::kSecond) {
    return phone_test::run_until(
        machine, [&] { return phone.last_send() != line::SendOutcome::InProgress && phone.idle(); }, limit);
  }
};

bool has_line(const std::vector<std::string>& lines, const std::string& part) {
  for (const auto& l : lines) {
    if (l.find(part) != std::string::npos) return true;
  }
  return false;
}

// What the PC's script sees from the phone after its UA, for a message of
// `data_frames` segments.
std::vector<std::uint8_t> normal_controls(int data_frames) {
  std::vector<std::uint8_t> c{0x10, 0x11, 0x11, 0x32, 0x31, 0x54, 0x51};
  for (int i = 0; i < data_frames; ++i) c.push_back(static_cast<std::uint8_t>(0x76 + 2 * i));
  while (c.size() < 17) c.push_back(0x71);  // polls until the RD at step 16
  c.push_back(0x53);                        // DISC
  return c;
}

TEST(PhoneSends, GroupGraphic) {
  Bench b("8850");
  b.phone.set_connection_address(0x2C);
  const auto rows = phone_test::test_rows();
  b.phone.send_group_graphic(rows);
  ASSERT_TRUE(b.run());
  EXPECT_EQ(b.phone.last_send(), line::SendOutcome::Delivered);
  EXPECT_EQ(b.pc.slots_heard, (std::vector<int>{0, 1, 2, 3, 4, 5, 0xFF}));
  EXPECT_EQ(b.pc.controls, normal_controls(3));
  EXPECT_EQ(b.pc.connection, 0x2C);
  EXPECT_EQ(b.pc.peer_lsap, 0x06);  // the 8850 connects from its data LSAP
  ASSERT_TRUE(b.pc.complete);
  // Stored from the user data header on: the picture at offset 11.
  ASSERT_GE(b.pc.content.size(), 137u);
  EXPECT_EQ(Bytes(b.pc.content.begin(), b.pc.content.begin() + 11),
            (Bytes{0x06, 0x05, 0x04, 0x15, 0x83, 0x00, 0x00, 0x00, 0x48, 0x0E, 0x01}));
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), b.pc.content.begin() + 11));
  EXPECT_TRUE(b.phone.errors().empty()) << b.phone.errors().front();
  // The peer's 5 ms turnaround covers its change of speed after the UA: no
  // frame goes unanswered.
  EXPECT_FALSE(has_line(b.phone.log(), "F-timer"));
  // Every data frame fits the 64-byte data size; 1 BOF while connected, 11 before.
  for (const auto& f : b.phone.sent_frames()) {
    EXPECT_LE(f.body.size() - 2, 64u);
    EXPECT_EQ(f.bits_per_second, f.body[1] == 0x3F || f.body[1] == 0x93 ? 9600u : 115200u);
  }
  EXPECT_EQ(b.phone.speed(), 9600u);
  EXPECT_EQ(b.phone.peer_nickname(), "Vekstation");
}

TEST(PhoneSends, TextContentTakesBothPathsOfThePc) {
  struct Case {
    const char* name;
    void (*send)(line::SimPhone&);
    bool envelope;
    Bytes head;
    std::string text;
  };
  const std::string card = "Anna\n0912345678";
  const Case cases[] = {
      {"name card in the envelope", [](line::SimPhone& p) { p.send_name_card("Anna\n0912345678"); }, true,
       {0x04, 0x04, 0x02, 0xE2, 0x00}, card},
      {"bare name card", [](line::SimPhone& p) { p.send_name_card("Anna\n0912345678"); }, false,
       {0x04, 0x04, 0x02, 0xE2, 0x00}, card},
      {"calendar note", [](line::SimPhone& p) { p.send_calendar("Meeting 10:00"); }, true,
       {0x04, 0x04, 0x02, 0xE4, 0x00}, "Meeting 10:00"},
      {"print job", [](line::SimPhone& p) { p.send_print("Hello printer\n"); }, true, {}, "Hello printer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.phone.set_text_envelope(c.envelope);
    c.send(b.phone);
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.phone.last_send(), line::SendOutcome::Delivered);
    EXPECT_EQ(b.pc.controls, normal_controls(1));
    ASSERT_TRUE(b.pc.complete);
    Bytes want = c.head;
    want.insert(want.end(), c.text.begin(), c.text.end());
    // Inside the envelope the PC keeps the filler and trailer after the
    // text: the zero byte ends the text it shows.
    if (c.envelope && !c.head.empty()) want.insert(want.end(), {0x00, 0xDB, 0xA5});
    EXPECT_EQ(b.pc.content, want);
    EXPECT_TRUE(b.phone.errors().empty()) << b.phone.errors().front();
  }
}

TEST(PhoneSends, LongContentGoesInFullSegments) {
  Bench b;
  const std::string text(200, 'x');
  b.phone.send_print(text);
  ASSERT_TRUE(b.run());
  EXPECT_EQ(b.pc.controls, normal_controls(4));
  EXPECT_EQ(b.pc.content, Bytes(text.begin(), text.end()));
  std::vector<std::size_t> sizes;
  for (const auto& f : b.phone.sent_frames()) {
    if ((f.body[1] & 1) == 0 && f.body.size() > 6 && f.body[2] == 0x02) sizes.push_back(f.body.size() - 5);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{61, 61, 61, 17}));
}

TEST(PhoneSends, NameCardByUiFrames) {
  Bench b("6150");
  const std::string text = "Bob\n0223456789";
  b.phone.send_name_card_ui(text);
  ASSERT_TRUE(b.run());
  EXPECT_EQ(b.phone.last_send(), line::SendOutcome::Delivered);
  ASSERT_TRUE(b.pc.complete);
  EXPECT_TRUE(b.pc.ui_card);
  Bytes want{0x04, 0x04, 0x02, 0xE2, 0x00};
  want.insert(want.end(), text.begin(), text.end());
  EXPECT_EQ(b.pc.content, want);
  // Two UI frames at 9600 bit/s, each answered by an RR.
  const auto& sent = b.phone.sent_frames();
  ASSERT_EQ(sent.size(), 2u);
  const Bytes& first = sent[0].body;
  EXPECT_EQ(first[0], 0xFF);
  EXPECT_EQ(first[1], 0x13);
  EXPECT_EQ(first[5], 0x10);
  EXPECT_EQ(first[11], 4);
  EXPECT_EQ(Bytes(first.begin() + 16, first.end()), Bytes(want.begin(), want.end() - 1));
  EXPECT_NE(sent[1].body[5], 0x10);
  EXPECT_EQ(Bytes(sent[1].body.begin() + 6, sent[1].body.end()), Bytes{want.back()});
  EXPECT_EQ(b.pc.received.size(), 2u);
  EXPECT_TRUE(b.phone.errors().empty()) << b.phone.errors().front();
}

TEST(PhoneSends, DiscoveryFaults) {
  struct Case {
    const char* name;
    void (*fault)(line::SimPhone&);
    line::SendOutcome outcome;
  };
  const Case cases[] = {
      {"one slot", [](line::SimPhone& p) { p.set_discovery_slots(1); }, line::SendOutcome::NoPeer},
      {"slot 3 left out", [](line::SimPhone& p) { p.skip_discovery_slot(3); }, line::SendOutcome::NoPeer},
      {"slot 1 left out", [](line::SimPhone& p) { p.skip_discovery_slot(1); }, line::SendOutcome::Delivered},
      {"eight slots", [](line::SimPhone& p) { p.set_discovery_slots(8); }, line::SendOutcome::Delivered},
      {"reception off", [](line::SimPhone& p) { p.reception(false); }, line::SendOutcome::NoPeer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    c.fault(b.phone);
    b.phone.send_group_graphic(phone_test::test_rows());
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.phone.last_send(), c.outcome);
    EXPECT_EQ(b.pc.complete, c.outcome == line::SendOutcome::Delivered);
    EXPECT_EQ(b.phone.state(), line::PhoneState::Idle);
  }
}

TEST(PhoneSends, CorruptedFramesAreSentAgain) {
  // Frame 9 is the IrLMP connect to the IAS server, 14 the connect to the
  // data service, 16 the first data frame.
  for (int n : {8, 9, 14, 16}) {
    SCOPED_TRACE(n);
    Bench b;
    b.phone.corrupt_frame(n);
    b.phone.send_group_graphic(phone_test::test_rows());
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.phone.last_send(), line::SendOutcome::Delivered);
    EXPECT_EQ(b.pc.bad_fcs, 1);
    ASSERT_TRUE(b.pc.complete);
    EXPECT_EQ(b.pc.content.size(), 164u - 8);
    const auto& sent = b.phone.sent_frames();
    EXPECT_TRUE(sent[static_cast<std::size_t>(n - 1)].corrupted);
    EXPECT_EQ(sent[static_cast<std::size_t>(n - 1)].body, sent[static_cast<std::size_t>(n)].body);
  }
}

TEST(PhoneSends, SilenceAndALostPeerEndTheExchange) {
  {
    // Silent after the SNRM: nothing more goes out, the F-timer runs out.
    Bench b;
    b.phone.fall_silent_after(8);
    b.phone.send_group_graphic(phone_test::test_rows());
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.phone.last_send(), line::SendOutcome::LinkLost);
    EXPECT_EQ(b.phone.sent_frames().size(), 8u);
    EXPECT_EQ(b.phone.speed(), 9600u);
  }
  {
    // A peer that never asks to disconnect: after its linger polls the
    // phone sends DISC itself.
    Bench b;
    b.phone.timing().linger_polls = 20;
    b.pc.tamper = [](Bytes& f) {
      if (f.size() == 2 && f[1] == 0x53) f[1] = 0x91;  // the RD becomes an RR
    };
    b.phone.send_print("short");
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.phone.last_send(), line::SendOutcome::Delivered);
    EXPECT_EQ(b.pc.controls.back(), 0x53);
    EXPECT_EQ(b.pc.controls.size(), 7u + 1 + 20 + 1);
    EXPECT_TRUE(has_line(b.phone.log(), "does not end the connection"));
  }
  {
    // A PC that stops answering in the middle: bounded retries, then idle.
    Bench b;
    b.pc.tamper = [&b](Bytes& f) {
      if (b.pc.step >= 5) f.assign({0x00, 0x00});  // garbage the phone cannot use
    };
    b.phone.send_group_graphic(phone_test::test_rows());
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.phone.last_send(), line::SendOutcome::LinkLost);
    EXPECT_EQ(b.phone.state(), line::PhoneState::Idle);
  }
  // The same PC: a phone polls it again for as long as the link's disconnect
  // time allows (3 s of 500 ms F-timers), one that does not try again gives
  // up at its first F-timer.
  for (const bool noretry : {false, true}) {
    SCOPED_TRACE(noretry ? "noretry" : "retries");
    Bench b;
    std::string error;
    ASSERT_TRUE(b.phone.configure(noretry ? "noretry" : "", error)) << error;
    b.pc.tamper = [&b](Bytes& f) {
      if (b.pc.step >= 5) f.assign({0x00, 0x00});
    };
    b.phone.send_group_graphic(phone_test::test_rows());
    ASSERT_TRUE(b.run());
    EXPECT_EQ(b.phone.last_send(), line::SendOutcome::LinkLost);
    const auto log = b.phone.log();
    const auto timeouts = std::count_if(log.begin(), log.end(), [](const std::string& line) {
      return line.find("no answer within the F-timer") != std::string::npos;
    });
    EXPECT_EQ(timeouts, noretry ? 1 : 7);
  }
}

TEST(PhoneSends, JobsQueueBehindEachOther) {
  Bench b;
  b.phone.send_name_card("A");
  b.phone.send_calendar("B");
  ASSERT_TRUE(phone_test::run_until(b.machine, [&] { return b.pc.completions == 2 && b.phone.idle(); }));
  EXPECT_EQ(b.phone.exchanges(), 2);
  EXPECT_EQ(b.pc.content[3], 0xE4);
}

}  // namespace

namespace {

TEST(PhoneSends, NoisyLineEndsInBoundedTimeAtRest) {
  // Bit errors on the line: the phone retransmits what the PC did not
  // acknowledge and repeats its SNRM, so nearly every transfer gets through;
  // on a line too bad for that it gives up within its retry limits.
  const auto rows = phone_test::test_rows();
  struct Case {
    double rate;
    int at_least;  // of 10 transfers delivered
  };
  for (const Case c : {Case{1e-4, 10}, Case{1e-3, 8}, Case{2e-2, 0}}) {
    int delivered = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::to_string(c.rate) + " seed " + std::to_string(seed));
      pc::Machine machine;
      line::IrMedium phone_side, pc_side;
      line::SimPhone phone(machine, phone_side, *line::phone_model("6110"));
      ResponderPc pc(machine, pc_side);
      phone_test::NoisyLink link(phone_side, pc_side, c.rate, seed);
      phone.send_group_graphic(rows);
      ASSERT_TRUE(phone_test::run_until(
          machine, [&] { return phone.last_send() != line::SendOutcome::InProgress && phone.idle(); },
          30 * pc::kSecond));
      EXPECT_EQ(phone.speed(), 9600u);
      if (phone.last_send() == line::SendOutcome::Delivered) {
        ++delivered;
        ASSERT_TRUE(pc.complete);
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), pc.content.begin() + 11));
      }
    }
    EXPECT_GE(delivered, c.at_least) << c.rate;
  }
}

}  // namespace
