// Recovery in whole exchanges against the simulated phone, in virtual time: a
// frame of the phone that arrives damaged is asked for again with an RR, and
// content that is complete while the link time-out runs is classified once
// the link has ended.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "base/app_state.h"
#include "editor/picture.h"
#include "line/phone/sim_phone.h"
#include "pc/uart.h"
#include "program_run.h"
#include "shell/main_loop.h"

namespace {

using Rows = std::array<std::uint8_t, 126>;

constexpr std::uint16_t KEY_G = 0x2247;
const std::string kFailText = " Fail, Please try again later.        ";
const std::string kGroupGraphicText = "Group graphic received!               ";

Rows test_rows(int salt) {
  Rows rows{};
  for (int k = 0; k < 126; ++k) rows[k] = static_cast<std::uint8_t>((k * 37 + 11 + salt * 101) & 0xFF);
  return rows;
}

Rows current_rows() {
  PictureRows rows{};
  picture_to_rows(rows);
  return rows;
}

line::SimPhone& sim_phone(e2e::ProgramRun& run) { return dynamic_cast<line::SimPhone&>(run.phone()); }

// Starts a group graphic one way or the other.
void begin_transfer(e2e::ProgramRun& run, bool receive, const Rows& rows) {
  if (receive) {
    sim_phone(run).send_group_graphic(rows);
  } else {
    picture_from_rows(rows);
    run.machine().keyboard.push(KEY_G);
  }
}

bool exchange_over(line::SimPhone& phone) {
  return phone.exchanges() >= 1 && phone.idle() && app.timer_armed == 0 && app.content_complete == 0 &&
         app.initiator_active == 0;
}

// The frames the phone sends in a clean exchange of the same kind.
int clean_frame_count(bool receive) {
  e2e::ProgramRun run;
  run.start();
  begin_transfer(run, receive, test_rows(0));
  EXPECT_TRUE(run.run_until([&] { return exchange_over(sim_phone(run)); }));
  return static_cast<int>(sim_phone(run).sent_frames().size());
}

// The first frame the phone heard after sending frame n (1-based) is an RR:
// the program's answer to a frame whose check sequence failed.
bool answered_with_rr(const line::SimPhone& phone, int n) {
  int sent = 0;
  for (const std::string& entry : phone.log()) {
    if (entry.rfind("tx ", 0) == 0) ++sent;
    if (sent == n && entry.rfind("rx ", 0) == 0) return entry.find(" RR nr=") != std::string::npos;
  }
  return false;
}

// Every frame of the phone in turn leaves with a damaged FCS, in both
// directions. Once connected, the program answers the damaged frame with an
// RR and the phone sends it again: the transfer completes with the right
// picture and the phone sees no protocol error. Where the program waits for
// an answer as the initiator it asks again after its F-timer: a damaged
// discovery answer brings another discovery, a damaged UA to the SNRM
// another SNRM (heard once the phone, which went to 115200 bit/s, has given
// the connection up and listens at 9600 again), a damaged UA to the DISC
// another DISC, which the phone, already disconnected, answers with DM.
// From the phone, a damaged discovery slot 3 (the one
// the program answers) makes the phone discover again, and a damaged SNRM is
// sent again by the phone after its F-timer.
TEST(DamagedFrame, IsRecoveredThroughTheRr) {
  for (const bool receive : {true, false}) {
    const int frames = clean_frame_count(receive);
    ASSERT_GT(frames, 10);
    for (int n = 1; n <= frames; ++n) {
      SCOPED_TRACE(std::string(receive ? "phone to PC" : "PC to phone") + ", frame " + std::to_string(n) + " of " +
                   std::to_string(frames) + " damaged");
      e2e::ProgramRun run;
      run.start();
      line::SimPhone& phone = sim_phone(run);
      phone.corrupt_frame(n);
      const Rows before = test_rows(1), sent = test_rows(2);
      if (receive) picture_from_rows(before);
      begin_transfer(run, receive, sent);
      ASSERT_TRUE(run.run_until([&] { return exchange_over(phone); }, 30 * pc::kSecond));
      run.run_for(100 * pc::kMillisecond);

      ASSERT_LE(static_cast<std::size_t>(n), phone.sent_frames().size());
      const auto& damaged = phone.sent_frames()[static_cast<std::size_t>(n - 1)];
      ASSERT_TRUE(damaged.corrupted);
      // The phone's discovery answer and its UAs, which the program asks for
      // again by repeating its own frame.
      const std::uint8_t kind = damaged.body[1] & 0xEF;
      const bool cannot_recover = !receive && (kind == 0xAF || kind == 0x63);
      const std::string status = e2e::screen_text(1, 24, 38);
      if (receive) {
        EXPECT_EQ(status, kGroupGraphicText);
        EXPECT_EQ(app.content_kind, CONTENT_GROUP_GRAPHIC);
        EXPECT_EQ(current_rows(), sent);
      } else {
        EXPECT_EQ(status, std::string(38, ' '));
        ASSERT_TRUE(phone.last_picture().has_value());
        EXPECT_EQ(phone.last_picture()->rows, sent);
      }
      if (damaged.bits_per_second == 115200 && !cannot_recover) {
        EXPECT_TRUE(answered_with_rr(phone, n));
        // The damaged frame went again, and nothing else was repeated.
        EXPECT_EQ(static_cast<int>(phone.sent_frames().size()), frames + 1);
        EXPECT_EQ(phone.sent_frames()[static_cast<std::size_t>(n)].body, damaged.body);
      }
      if (phone.last_picture()) {
        EXPECT_EQ(phone.last_picture()->rows, sent);
      }
      EXPECT_EQ(run.machine().uart(1)->bits_per_second(), 9600u);
      EXPECT_EQ(app.timer_armed, 0);
      EXPECT_EQ(app.initiator_active, 0);
      EXPECT_TRUE(phone.errors().empty()) << phone.errors().front();
    }
  }
}

// The phone's last data frame completes the content; then the phone falls
// silent before its DISC. While the link time-out runs the content waits
// unclassified; the time-out clears the progress bar instead of showing the
// failure text, and the next pass classifies the group graphic.
TEST(CompleteContent, IsClassifiedAfterTheLinkTimeOut) {
  // Where the last data frame lies in a clean exchange.
  int last_data = 0;
  {
    e2e::ProgramRun run;
    run.start();
    begin_transfer(run, true, test_rows(0));
    ASSERT_TRUE(run.run_until([&] { return exchange_over(sim_phone(run)); }));
    const auto& sent = sim_phone(run).sent_frames();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      const auto& b = sent[i].body;
      if (b.size() > 5 && (b[1] & 1) == 0 && b[2] == sim_phone(run).info().data_lsap && b[4] == 0x00)
        last_data = static_cast<int>(i) + 1;
    }
    ASSERT_GT(last_data, 0);
    ASSERT_LT(last_data, static_cast<int>(sent.size()));
  }
  e2e::ProgramRun run;
  run.start();
  line::SimPhone& phone = sim_phone(run);
  phone.fall_silent_after(last_data);
  const Rows before = test_rows(3), sent = test_rows(4);
  picture_from_rows(before);
  begin_transfer(run, true, sent);

  ASSERT_TRUE(run.run_until([] { return app.content_complete == 1; }));
  EXPECT_EQ(app.timer_armed, 1);
  run.run_for(2 * pc::kSecond);
  EXPECT_EQ(app.content_complete, 1) << "not classified while the time-out runs";
  EXPECT_EQ(app.content_kind, CONTENT_NONE);
  EXPECT_EQ(current_rows(), before);
  EXPECT_NE(e2e::screen_text(1, 23, 25), std::string(25, ' ')) << "progress still shown";

  ASSERT_TRUE(run.run_until([] { return app.timer_armed == 0; }, 5 * pc::kSecond));
  EXPECT_EQ(app.content_kind, CONTENT_NONE) << "classified in a later pass";
  EXPECT_EQ(e2e::screen_text(1, 23, 26), std::string(26, ' '));
  EXPECT_NE(e2e::screen_text(1, 24, 38), kFailText);
  EXPECT_EQ(run.machine().uart(1)->bits_per_second(), 9600u);

  ASSERT_TRUE(run.run_until([] { return app.content_complete == 0; }, pc::kSecond));
  EXPECT_EQ(app.content_kind, CONTENT_GROUP_GRAPHIC);
  EXPECT_EQ(e2e::screen_text(1, 24, 38), kGroupGraphicText);
  EXPECT_EQ(current_rows(), sent);
  EXPECT_TRUE(run.run_until([&] { return phone.idle(); }, 10 * pc::kSecond));
  EXPECT_TRUE(phone.errors().empty()) << phone.errors().front();
}

}  // namespace
