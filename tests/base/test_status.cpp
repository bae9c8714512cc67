// The status line, the progress bar and the shared console messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/status.h"
#include "editor/screen.h"
#include "shell/sandbox.h"

namespace {

using sandbox::cell_blank;
using sandbox::cell_full;
using sandbox::text_at;

// The machine is a member, so it exists before SetUp calls into the PC. Showing the pointer brings
// its visibility to the 0 that tests expect to find again after a drawing call has hidden and
// shown it.
class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    mouse_reset();
    set_video_mode(0x13);
    mouse_cursor(1);
  }
  pc::Machine machine;
};

TEST_F(StatusTest, StatusTextIsWrittenLiterallyWithThePointerHidden) {
  const int hides = machine.mouse.hide_calls, shows = machine.mouse.show_calls;
  sandbox::PointerWatch watch(machine);
  // The conversions have no arguments here, so a text passed on as a printf format could not come
  // out as these 20 characters.
  status_text(1, 24, "100% done %d %s %n  ");
  watch.stop();
  EXPECT_EQ(text_at(machine, 1, 24, 20), "100% done %d %s %n  ");
  EXPECT_EQ(machine.mouse.hide_calls, hides + 1);
  EXPECT_EQ(machine.mouse.show_calls, shows + 1);
  EXPECT_EQ(machine.mouse.visibility, 0);
  ASSERT_GT(watch.samples().size(), 2u);
  // The cursor is placed first, then the pointer hidden for the writing.
  for (std::size_t i = 2; i < watch.samples().size(); ++i) EXPECT_LT(watch.samples()[i], 0) << i;

  // A shorter text padded with blanks covers a longer one.
  status_text(1, 24, "Short                                 ");
  EXPECT_EQ(sandbox::text_row(machine, 24), "Short");
}

// The cells of the bar after the percentage: 'F' full, 'S' shaded.
std::string bar(const pc::Machine& m) {
  // Columns 6 to 25 are the 20 bar cells. cell_full counts from 1 and text_char from 0, hence 22
  // and column - 1 for the same cell. A '?' makes the comparison fail.
  std::string out;
  for (int column = 6; column < 26; ++column) {
    if (cell_full(m, column, 23)) {
      out += 'F';
    } else if (m.vga.text_char(22, column - 1) == 0xB1) {
      out += 'S';
    } else {
      out += '?';
    }
  }
  return out;
}

TEST_F(StatusTest, ProgressBar) {
  struct Case {
    int percent;
    std::string number;
    int full;
  };
  const int hides = machine.mouse.hide_calls;
  // A cell stands for 5 percent and a started cell counts as full: 6 gives 2 cells, 96 gives 20.
  // Beyond 100 the bar stays at 20. The cases draw over one another, so 1 after 6 also needs a
  // full cell to turn shaded again.
  for (const Case& c : {Case{5, "  5% ", 1}, Case{6, "  6% ", 2}, Case{1, "  1% ", 1}, Case{50, " 50% ", 10},
                        Case{95, " 95% ", 19}, Case{96, " 96% ", 20}, Case{100, "100% ", 20}, Case{250, "250% ", 20}}) {
    show_progress(1, 23, static_cast<std::int16_t>(c.percent));
    EXPECT_EQ(text_at(machine, 1, 23, 5), c.number) << c.percent;
    EXPECT_EQ(bar(machine), std::string(static_cast<std::size_t>(c.full), 'F') + std::string(20u - c.full, 'S'))
        << c.percent;
    EXPECT_TRUE(cell_blank(machine, 26, 23)) << c.percent;
  }
  EXPECT_EQ(machine.mouse.visibility, 0);
  EXPECT_EQ(machine.mouse.hide_calls, hides + 8);
}

TEST_F(StatusTest, ProgressZeroBlanksTwentyFiveCells) {
  show_progress(1, 23, 100);
  status_text(26, 23, "X");
  // The blanked cells are 5 for the number and 20 for the bar, and the X right after them must
  // survive.
  show_progress(1, 23, 0);
  for (int column = 1; column <= 25; ++column) EXPECT_TRUE(cell_blank(machine, column, 23)) << column;
  EXPECT_EQ(text_at(machine, 26, 23, 1), "X");
}

TEST_F(StatusTest, BeepRingsTheBell) {
  beep();
  EXPECT_EQ(machine.bell_count, 1);
}

TEST_F(StatusTest, MissingFileIsReportedAndWaitsForAKey) {
  set_video_mode(0x03);
  machine.keyboard.push(0x1C0D);
  // This second key must stay in the buffer, which shows that the wait does not drain it.
  machine.keyboard.push(0x1E61);
  report_missing_file("VEK.14");
  EXPECT_EQ(machine.bell_count, 1);
  EXPECT_EQ(machine.keyboard.size(), 1u);  // one key taken
  std::string screen;
  for (int row = 0; row < 25; ++row) screen += machine.vga.text_row(row) + "|";
  // The bars between rows make this match a message that has its row to itself.
  EXPECT_NE(screen.find("| VEK.14 is missing!|"), std::string::npos) << screen;
}

}  // namespace
