// Whole exchanges between the program and the simulated phone, in virtual
// time: the phone beams to the PC, the PC sends to the phone.
#include <gtest/gtest.h>

#include <array>

#include "base/app_state.h"
#include "editor/picture.h"
#include "pc/uart.h"
#include "program_run.h"
#include "shell/main_loop.h"

namespace {

using Rows = std::array<std::uint8_t, 126>;

// A picture with something in every row and at both edges.
Rows test_rows() {
  Rows rows{};
  // The step 37 is odd, so the 126 bytes all differ before the edge bits are set, and a row that
  // is moved, swapped or dropped shows up in the comparison. For example, k = 0 gives 11 and k = 1
  // gives 48.
  for (int k = 0; k < 126; ++k) rows[k] = static_cast<std::uint8_t>((k * 37 + 11) & 0xFF);
  // The two edge bits turn 0x0B into 0x8B and 0x1C into 0x1D, so that the outermost pixels at both
  // ends of the picture are set.
  rows[0] |= 0x80;
  rows[125] |= 0x01;
  return rows;
}

Rows current_rows() {
  PictureRows rows{};
  picture_to_rows(rows);
  return rows;
}

// BIOS key words: the scan code in the high byte, the ASCII character in the low one (0x47 is
// 'G'), which is zero for a function key.
constexpr std::uint16_t KEY_G = 0x2247, KEY_O = 0x184F, KEY_F9 = 0x4300;

TEST(PhoneToPc, GroupGraphicReplacesThePicture) {
  e2e::ProgramRun run;
  run.start();
  picture_set_pixel(3, 3);  // to be replaced, not combined
  // Counted before the transfer, so that only a bell rung from here on satisfies the check below.
  const int bells = run.machine().bell_count;
  run.phone().send_group_graphic(test_rows());
  ASSERT_TRUE(run.run_until([] { return app.content_kind == CONTENT_GROUP_GRAPHIC; }));
  EXPECT_EQ(current_rows(), test_rows());
  EXPECT_EQ(e2e::screen_text(1, 24, 38), "Group graphic received!               ");
  EXPECT_GT(run.machine().bell_count, bells);
  // The wait above ends the moment the content is there; the rest of the exchange gets two more
  // seconds before the timer and the phone's complaints are judged.
  run.run_for(2 * pc::kSecond);
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_TRUE(run.phone().errors().empty()) << run.phone().errors().front();
}

TEST(PhoneToPc, TextContentIsAnnounced) {
  struct Case {
    const char* name;
    void (*send)(line::PhoneControl&);
    std::uint16_t kind;
    const char* status;
    // Where the text begins in the content buffer: 5 bytes in for cards and calendar entries, at
    // the very start for print data.
    int text_offset;
    const char* text;
  };
  const Case cases[] = {
      {"name card", [](line::PhoneControl& p) { p.send_name_card("Anna\n0912345678"); }, CONTENT_NAME_CARD,
       "Name card received! Press F3 can show ", 5, "Anna\n0912345678"},
      {"name card by UI frames", [](line::PhoneControl& p) { p.send_name_card_ui("Bob\n0223456789"); },
       CONTENT_NAME_CARD, "Name card received! Press F3 can show ", 5, "Bob\n0223456789"},
      {"calendar", [](line::PhoneControl& p) { p.send_calendar("Meeting 10:00"); }, CONTENT_CALENDAR,
       "Calander received! Press F3 can show  ", 5, "Meeting 10:00"},
      {"print", [](line::PhoneControl& p) { p.send_print("Hello printer\n"); }, CONTENT_PRINT_DATA,
       "Print data received! Press F3 can show", 0, "Hello printer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::ProgramRun run;
    run.start();
    // On in every case, so that an empty printer output means the content was not printed, not
    // that the printer was off.
    app.printer_on = 1;
    c.send(run.phone());
    ASSERT_TRUE(run.run_until([&] { return app.content_kind == c.kind; }));
    EXPECT_EQ(e2e::screen_text(1, 24, 38), c.status);
    const char* text = reinterpret_cast<const char*>(app.content_buffer.data()) + c.text_offset;
    // Compares up to the first zero byte, so the program must have terminated the text in its
    // buffer.
    EXPECT_STREQ(text, c.text);
    if (c.kind == CONTENT_PRINT_DATA) {
      EXPECT_EQ(run.machine().printer_output, c.text);
    } else {
      EXPECT_EQ(run.machine().printer_output, "");
    }
    run.run_for(2 * pc::kSecond);
    EXPECT_TRUE(run.phone().errors().empty()) << run.phone().errors().front();
  }
}

TEST(PcToPhone, EverySendKindAndModel) {
  struct Case {
    const char* model;
    std::uint16_t key;
    bool operator_logo;
  };
  // The 8210 appears with both G and O: the key, not the model, decides what kind of picture is
  // expected.
  const Case cases[] = {{"6110", KEY_G, false}, {"6110", KEY_O, true}, {"8810", KEY_O, true},
                        {"8210", KEY_O, true},  {"8850", KEY_O, true}, {"6150", KEY_F9, false},
                        {"8210", KEY_G, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.operator_logo ? " operator logo" : " group graphic"));
    e2e::ProgramRun run(std::string("phone:") + c.model);
    run.start();
    app.mcc = 262;
    app.mnc = 2;
    picture_from_rows(test_rows());
    run.machine().keyboard.push(c.key);
    // The picture alone is not enough: the program's side must also have finished, or the timer
    // checked below could still be armed.
    ASSERT_TRUE(run.run_until([&] { return run.phone().last_picture().has_value() && app.initiator_active == 0; }));
    const line::PhonePicture got = *run.phone().last_picture();
    EXPECT_EQ(got.rows, test_rows());
    EXPECT_EQ(got.operator_logo, c.operator_logo);
    if (c.operator_logo) {
      EXPECT_EQ(got.mcc, 262);
      EXPECT_EQ(got.mnc, 2);
    }
    EXPECT_EQ(app.timer_armed, 0);
    EXPECT_TRUE(run.phone().errors().empty()) << run.phone().errors().front();
  }
}

TEST(PcToPhone, SilentPhoneEndsInTheTimeOut) {
  e2e::ProgramRun run;
  run.start();
  run.phone().reception(false);
  run.machine().keyboard.push(KEY_G);
  // The timer must first be seen armed; otherwise the next wait could succeed at once, before any
  // attempt had begun.
  ASSERT_TRUE(run.run_until([] { return app.timer_armed == 1; }, pc::kSecond));
  ASSERT_TRUE(run.run_until([] { return app.timer_armed == 0; }, 10 * pc::kSecond));
  EXPECT_EQ(e2e::screen_text(1, 24, 38), " Fail, Please try again later.        ");
  EXPECT_EQ(app.initiator_active, 0);
  // Back at 9600 bit/s, the speed at which IrLAP discovery takes place, so another attempt can
  // start from here.
  EXPECT_EQ(run.machine().uart(1)->bits_per_second(), 9600u);
}

}  // namespace
