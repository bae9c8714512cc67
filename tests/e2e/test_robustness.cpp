// The program against a simulated phone that misbehaves: a noisy infrared
// medium, a phone that falls silent at any frame, a phone that sends more
// than the ContentBuffer holds. Whatever happens, a transfer ends with
// exactly the right picture or with the failure text, never with a wrong
// picture or a hang, and the link is back at 9600 bit/s afterwards.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "editor/picture.h"
#include "line/ir_medium.h"
#include "line/phone/sim_phone.h"
#include "line/sir_transceiver.h"
#include "pc/uart.h"
#include "port/uart_driver.h"
#include "program_run.h"
#include "transfer_series.h"
#include "shell/main_loop.h"

namespace {

using Rows = std::array<std::uint8_t, 126>;

constexpr std::uint16_t KEY_G = 0x2247;
const std::string kFailText = " Fail, Please try again later.        ";
const std::string kGroupGraphicText = "Group graphic received!               ";

// A picture of its own for every run, so a picture from another run or a
// damaged one cannot pass for the right one.
using e2e::current_rows;
using e2e::rows_for;

// A SIR transceiver on the COM port the program opened and a simulated
// phone, both on one IR medium this test can make noisy, so every bit the
// noise flips is one that a receiver in the exchange sees. Built after the
// program's start-up on a ProgramRun with "none" and destroyed before it.
class NoisyLine {
 public:
  NoisyLine(pc::Machine& machine, const std::string& model)
      : machine_(machine), port_(app.com_index), transceiver_(machine, medium) {
    machine.attach_serial(port_, &transceiver_);
    phone = std::make_unique<line::SimPhone>(machine, medium, *line::phone_model(model));
    // The port was opened with nothing on it: open it again as the program
    // does, which powers the transceiver up at 9600 bit/s.
    uart_close();
    uart_open(DIVISOR_9600);
  }
  ~NoisyLine() { machine_.attach_serial(port_, nullptr); }
  NoisyLine(const NoisyLine&) = delete;
  NoisyLine& operator=(const NoisyLine&) = delete;

  line::IrMedium medium;  // first, so it outlives everything on it

 private:
  pc::Machine& machine_;
  int port_;
  line::SirTransceiver transceiver_;

 public:
  std::unique_ptr<line::SimPhone> phone;
};

// The link as the program keeps it between exchanges.
void expect_link_at_rest(e2e::ProgramRun& run) {
  EXPECT_EQ(run.machine().uart(1)->bits_per_second(), 9600u);
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_EQ(app.initiator_active, 0);
}

// ---- bit errors ------------------------------------------------------------------

enum class Outcome {
  Correct,           // the right picture arrived and nothing said otherwise
  FailText,          // the failure text, and no picture taken
  DeliveredButFail,  // the phone has the right picture, the program says it failed
  NotConnected,      // the phone's discovery never got through: the program saw no transfer
  EndedSilently,     // connected, then ended without a picture and without the failure text
  Wrong,             // a picture other than the one sent, or other content, was taken
  Hang,              // not over within a minute of machine time
};
constexpr int kOutcomes = 7;
const char* const kOutcomeNames[kOutcomes] = {"correct",       "failure text",   "delivered but failure text",
                                              "not connected", "ended silently", "WRONG PICTURE OR CONTENT",
                                              "HANG"};

struct Tally {
  std::array<int, kOutcomes> count{};
  std::uint64_t bits_flipped = 0;
  int sequence_complaints = 0;  // runs in which the phone saw more than damaged frames
  std::string detail;
  int operator[](Outcome o) const { return count[static_cast<int>(o)]; }
  std::string text() const {
    std::string t;
    for (int i = 0; i < kOutcomes; ++i)
      if (count[i]) t += std::string(t.empty() ? "" : ", ") + std::to_string(count[i]) + " " + kOutcomeNames[i];
    return t + "; " + std::to_string(bits_flipped) + " bits flipped; the phone saw out-of-sequence frames in " +
           std::to_string(sequence_complaints) + " runs";
  }
};

// The phone's complaints that noise alone explains: frames it dropped.
void count_complaints(const line::SimPhone& phone, Tally& tally) {
  for (const std::string& e : phone.errors()) {
    if (e.find("bad FCS") == std::string::npos && e.find("broken off") == std::string::npos) {
      ++tally.sequence_complaints;
      return;
    }
  }
}

constexpr pc::Nanos kGiveUp = 60 * pc::kSecond;

// The phone beams a group graphic through a medium with `rate`.
Outcome receive_through_noise(double rate, std::uint64_t seed, Tally& tally) {
  e2e::ProgramRun run("none");
  run.start();
  NoisyLine l(run.machine(), "6110");
  const Rows before = rows_for(~seed);
  const Rows sent = rows_for(seed);
  picture_from_rows(before);
  l.medium.set_bit_error_rate(rate, seed);
  l.phone->send_group_graphic(sent);
  bool armed = false;
  const bool over = run.run_until(
      [&] {
        armed = armed || app.timer_armed == 1;
        return l.phone->idle() && app.timer_armed == 0 && app.content_complete == 0;
      },
      kGiveUp);
  run.run_for(100 * pc::kMillisecond);  // a last pass or two after the end
  tally.bits_flipped += l.medium.bits_flipped();
  count_complaints(*l.phone, tally);
  const std::string status = e2e::screen_text(1, 24, 38);
  Outcome o;
  if (!over) {
    o = Outcome::Hang;
  } else if (app.content_kind != CONTENT_NONE) {
    const bool right = app.content_kind == CONTENT_GROUP_GRAPHIC && current_rows() == sent;
    o = right && status == kGroupGraphicText ? Outcome::Correct : Outcome::Wrong;
  } else if (current_rows() != before) {
    o = Outcome::Wrong;
  } else if (status == kFailText) {
    o = Outcome::FailText;
  } else {
    o = armed ? Outcome::EndedSilently : Outcome::NotConnected;
  }
  if (over) expect_link_at_rest(run);
  return o;
}

// The program sends a group graphic through a medium with `rate`.
Outcome send_through_noise(double rate, std::uint64_t seed, Tally& tally) {
  e2e::ProgramRun run("none");
  run.start();
  NoisyLine l(run.machine(), "6110");
  const Rows sent = rows_for(seed);
  picture_from_rows(sent);
  l.medium.set_bit_error_rate(rate, seed);
  run.machine().keyboard.push(KEY_G);
  run.run_until([] { return app.initiator_active == 1; }, pc::kSecond);
  const bool over = run.run_until(
      [&] { return l.phone->idle() && app.timer_armed == 0 && app.initiator_active == 0; }, kGiveUp);
  run.run_for(100 * pc::kMillisecond);
  tally.bits_flipped += l.medium.bits_flipped();
  count_complaints(*l.phone, tally);
  const std::string status = e2e::screen_text(1, 24, 38);
  const auto got = l.phone->last_picture();
  // Every message the phone's data service took must be the one sent.
  bool wrong = got && (got->rows != sent || got->operator_logo);
  for (const auto& m : l.phone->messages()) wrong = wrong || m != l.phone->messages().front();
  Outcome o;
  if (!over) {
    o = Outcome::Hang;
  } else if (wrong) {
    o = Outcome::Wrong;
  } else if (got) {
    o = status == kFailText ? Outcome::DeliveredButFail : Outcome::Correct;
  } else {
    o = status == kFailText ? Outcome::FailText : Outcome::EndedSilently;
  }
  if (over) expect_link_at_rest(run);
  return o;
}

// Fifty transfers each way at each rate, each with its own picture and its
// own noise. The frame check sequence must keep every damaged frame out;
// what the noise breaks must end in the failure text (or, from the phone,
// in the phone's own discovery giving up), never in silence.
TEST(BitErrors, EveryTransferEndsWithTheRightPictureOrTheFailureText) {
  constexpr int kRuns = 50;
  for (const double rate : {1e-4, 1e-3}) {
    for (const bool receive : {true, false}) {
      const std::string name = std::string(receive ? "phone to PC" : "PC to phone") + " at a bit-error rate of " +
                               (rate < 5e-4 ? "1e-4" : "1e-3");
      SCOPED_TRACE(name);
      Tally tally;
      for (int i = 0; i < kRuns; ++i) {
        const std::uint64_t seed = (rate < 5e-4 ? 10'000u : 20'000u) + (receive ? 0u : 5'000u) + static_cast<unsigned>(i);
        const Outcome o = receive ? receive_through_noise(rate, seed, tally) : send_through_noise(rate, seed, tally);
        ++tally.count[static_cast<int>(o)];
        if (o != Outcome::Correct && o != Outcome::FailText)
          tally.detail += " seed " + std::to_string(seed) + ": " + kOutcomeNames[static_cast<int>(o)] + ";";
      }
      std::printf("%s: %s\n", name.c_str(), tally.text().c_str());
      EXPECT_GT(tally.bits_flipped, 0u) << "the medium was clean";
      EXPECT_EQ(tally[Outcome::Wrong], 0) << tally.detail;
      EXPECT_EQ(tally[Outcome::Hang], 0) << tally.detail;
      EXPECT_EQ(tally[Outcome::EndedSilently], 0) << tally.detail;
      // Frames the program receives damaged are asked for again with an RR:
      // at the lower rate nearly every transfer from the phone gets through.
      if (receive && rate < 5e-4) {
        EXPECT_GE(tally[Outcome::Correct], kRuns * 9 / 10) << tally.text();
      }
    }
  }
}

// ---- a phone that falls silent -------------------------------------------------------

// What the phone had sent before it fell silent.
struct SentSoFar {
  bool snrm = false;          // its connection request
  bool last_segment = false;  // the data frame that completes its message
};

SentSoFar sent_so_far(const line::SimPhone& phone) {
  SentSoFar s;
  for (const auto& f : phone.sent_frames()) {
    const auto& b = f.body;
    if (b.size() >= 2 && (b[1] & 0xEF) == 0x83 && b[0] == 0xFF) s.snrm = true;
    // An I-frame to the data LSAP with the segment byte 00.
    if (b.size() >= 5 && (b[1] & 1) == 0 && b[2] == phone.info().data_lsap && b[4] == 0x00) s.last_segment = true;
  }
  return s;
}

// After the exchange: the phone is idle again and a clean transfer the same
// way goes through, so nothing of the broken one was left behind.
void expect_next_transfer_works(e2e::ProgramRun& run, line::SimPhone& phone, bool receive) {
  ASSERT_TRUE(run.run_until([&] { return phone.idle(); }, 10 * pc::kSecond)) << "the phone is idle again";
  phone.clear_faults();
  const Rows next = rows_for(77);
  if (receive) {
    app.content_kind = CONTENT_NONE;
    phone.send_group_graphic(next);
    ASSERT_TRUE(run.run_until([] { return app.content_kind == CONTENT_GROUP_GRAPHIC; }));
    EXPECT_EQ(current_rows(), next);
  } else {
    picture_from_rows(next);
    run.machine().keyboard.push(KEY_G);
    ASSERT_TRUE(run.run_until([&] {
      return phone.last_picture() && phone.last_picture()->rows == next && app.initiator_active == 0;
    }));
  }
  ASSERT_TRUE(run.run_until([&] { return phone.idle() && app.timer_armed == 0; }));
  expect_link_at_rest(run);
}

// The phone transmits nothing more after n frames, for every n from none to
// all the frames of a normal exchange, in both directions.
TEST(SilentPhone, AtEveryStepTheExchangeEndsAndTheLinkIsBackAt9600) {
  for (const bool receive : {true, false}) {
    // A normal exchange first: how many frames the phone sends in it.
    int frames = 0;
    {
      e2e::ProgramRun run;
      run.start();
      auto& phone = dynamic_cast<line::SimPhone&>(run.phone());
      if (receive) {
        phone.send_group_graphic(rows_for(1));
      } else {
        run.machine().keyboard.push(KEY_G);
      }
      ASSERT_TRUE(run.run_until([&] { return phone.exchanges() == 1 && phone.idle() && app.timer_armed == 0; }));
      frames = static_cast<int>(phone.sent_frames().size());
      ASSERT_GT(frames, 10);
    }
    for (int n = 0; n <= frames; ++n) {
      SCOPED_TRACE(std::string(receive ? "phone to PC" : "PC to phone") + ", silent after " + std::to_string(n) +
                   " of " + std::to_string(frames) + " frames");
      e2e::ProgramRun run;
      run.start();
      auto& phone = dynamic_cast<line::SimPhone&>(run.phone());
      phone.fall_silent_after(n);
      const Rows before = rows_for(2), sent = rows_for(3);
      picture_from_rows(receive ? before : sent);
      bool armed = false;
      if (receive) {
        phone.send_group_graphic(sent);
      } else {
        run.machine().keyboard.push(KEY_G);
      }
      ASSERT_TRUE(run.run_until(
          [&] {
            armed = armed || app.timer_armed == 1;
            return phone.exchanges() >= 1 && phone.idle() && app.timer_armed == 0 && app.content_complete == 0 &&
                   app.initiator_active == 0;
          },
          30 * pc::kSecond));
      run.run_for(100 * pc::kMillisecond);
      const std::string status = e2e::screen_text(1, 24, 38);
      if (receive) {
        const SentSoFar s = sent_so_far(phone);
        EXPECT_EQ(armed, s.snrm) << "the link time-out runs from the phone's SNRM on";
        if (s.last_segment) {
          // Complete before the silence: classified once the link has ended.
          EXPECT_EQ(status, kGroupGraphicText);
          EXPECT_EQ(app.content_kind, CONTENT_GROUP_GRAPHIC);
          EXPECT_EQ(current_rows(), sent);
          EXPECT_EQ(e2e::screen_text(1, 23, 25), std::string(25, ' ')) << "progress cleared";
        } else {
          EXPECT_EQ(status, s.snrm ? kFailText : std::string(38, ' '));
          EXPECT_EQ(app.content_kind, CONTENT_NONE);
          EXPECT_EQ(current_rows(), before);
        }
      } else {
        EXPECT_TRUE(armed);
        // The send succeeds once the program has the acknowledgement of its
        // last data frame (N(s) 5, so the phone's RR with N(r) 6): without
        // a UA to its DISCs it counts the link as closed all the same.
        bool acked = false;
        for (const auto& f : phone.sent_frames()) acked = acked || (f.body.size() == 2 && f.body[1] == 0xD1);
        if (acked) {
          EXPECT_EQ(status, std::string(38, ' '));
        } else {
          EXPECT_EQ(status, kFailText);
        }
        if (phone.last_picture()) {
          EXPECT_EQ(phone.last_picture()->rows, sent);
        }
        if (n == frames) {
          EXPECT_TRUE(phone.last_picture().has_value());
        }
      }
      expect_link_at_rest(run);
      EXPECT_TRUE(phone.errors().empty()) << phone.errors().front();
      expect_next_transfer_works(run, phone, receive);
    }
  }
}

// ---- more than the ContentBuffer holds ---------------------------------------------

// The phone sends more than the 256-byte ContentBuffer can keep: in five full
// data frames (the most the program's script takes as one message), in
// seventeen frames, and as a name card in many UI frames. The program never
// keeps more than 255 bytes and the zero after them, what it keeps is what
// the phone sent, and the link ends as always.
//
// Seventeen frames run the phone's N(s) round twice, and each time N(s) comes
// back to 3 its control byte is that of a first data frame, which starts the
// content afresh: the program then keeps the message's last segment alone and
// announces it as complete print data. Only the bounds and the origin of
// what is kept are asserted for that case.
TEST(OversizedContent, IsCutAtTheBufferAndTheLinkEndsAsAlways) {
  std::string print_305, print_1000, card_600;
  for (int i = 0; i < 305; ++i) print_305 += static_cast<char>('A' + i % 26);
  for (int i = 0; i < 1000; ++i) print_1000 += static_cast<char>('a' + i % 23);
  for (int i = 0; i < 600; ++i) card_600 += static_cast<char>('0' + i % 7);
  struct Case {
    const char* name;
    std::function<void(line::SimPhone&)> send;
    std::string text;     // what the phone sends
    std::uint16_t kind;   // the content kind the program announces
    std::size_t header;   // bytes of the content before the text
    bool keeps_beginning; // what is kept is the start of the text, cut at the buffer
  };
  const Case cases[] = {
      {"print job in five full frames", [&](line::SimPhone& p) { p.send_print(print_305); }, print_305,
       CONTENT_PRINT_DATA, 0, true},
      {"print job in seventeen frames", [&](line::SimPhone& p) { p.send_print(print_1000); }, print_1000,
       CONTENT_PRINT_DATA, 0, false},
      {"name card in UI frames", [&](line::SimPhone& p) { p.send_name_card_ui(card_600); }, card_600,
       CONTENT_NAME_CARD, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ProgramRun run;
    run.start();
    app.printer_on = 1;
    auto& phone = dynamic_cast<line::SimPhone&>(run.phone());
    c.send(phone);
    ASSERT_TRUE(run.run_until(
        [&] { return phone.exchanges() == 1 && phone.idle() && app.timer_armed == 0 && app.content_complete == 0; },
        30 * pc::kSecond));
    run.run_for(100 * pc::kMillisecond);
    expect_link_at_rest(run);
    ASSERT_EQ(app.content_kind, c.kind);
    ASSERT_LE(app.content_length, CONTENT_BUFFER_SIZE - 1);
    ASSERT_GT(app.content_length, c.header);
    EXPECT_EQ(app.content_buffer[app.content_length], 0x00);
    const std::string kept(reinterpret_cast<const char*>(app.content_buffer.data()) + c.header,
                           app.content_length - c.header);
    if (c.keeps_beginning) {
      EXPECT_EQ(app.content_length, CONTENT_BUFFER_SIZE - 1);
      EXPECT_EQ(kept, c.text.substr(0, kept.size()));
    } else {
      EXPECT_NE(c.text.find(kept), std::string::npos) << "kept: " << kept;
    }
    if (c.kind == CONTENT_PRINT_DATA) {
      EXPECT_EQ(run.machine().printer_output, kept);
    }
    EXPECT_TRUE(phone.errors().empty()) << phone.errors().front();
  }
}

}  // namespace
