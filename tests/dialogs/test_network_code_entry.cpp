// The network code entry, reached through "Send as ?", "Operator logo" and
// SETUP: the page, the blinking cursor, which keys count, what ends it, the
// code in the program state and VEK.DAT, and the dialog screen it leaves.
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "dialogs_support.h"
#include "shell/program.h"

namespace dialogs_test {
namespace {

constexpr int kOperatorLogoX = 340, kOperatorLogoY = 106;
constexpr int kSetupX = 454, kSetupY = 130;

// The 0-based cell of the 80x30 grid of mode 0x12.
char cell(const pc::Machine& m, int column, int row) {
  return static_cast<char>(m.vga.text_char(row - 1, column - 1));
}

class NetworkCodeEntryTest : public DialogsTest {
 protected:
  // Opens the operator logo dialog and its entry; `during` runs on the
  // timeline while the entry reads its keys.
  void open_entry() {
    input.click(kOperatorLogoX, kOperatorLogoY).then([this] { dialog_before = screen_of(machine); });
    input.click(kSetupX, kSetupY);
  }
  // Looks at the dialog after the entry, then leaves it with ESC.
  void close_dialog() {
    input.then([this] {
      dialog_after = screen_of(machine);
      mode_after = machine.vga.mode();
      code_after = text(18, 14, 8);
      visibility_after = machine.mouse.visibility;
    });
    input.key(ESC);
  }

  Screen dialog_before, dialog_after;
  int mode_after = -1;
  std::string code_after;
  int visibility_after = -99;
};

struct EntryCase {
  const char* name;
  std::vector<std::uint16_t> keys;
  int mcc, mnc;
  std::string vek_dat;  // after the entry; "" for no file
  std::string code;     // the dialog's code line afterwards
  std::string existing = "";  // VEK.DAT before the entry
};

const std::vector<EntryCase> kEntryCases = {
    {"letters between the digits are ignored",
     {key_of('4'), key_of('A'), key_of('6'), key_of('B'), key_of('6'), key_of('C'), key_of('0'), key_of('D'),
      key_of('1')},
     466, 1, std::string("\xD2\x01\x01\x00", 4), "466 - 01"},
    {"the code 000-00 is taken",
     {key_of('0'), key_of('0'), key_of('0'), key_of('0'), key_of('0')},
     0, 0, std::string(4, '\0'), "000 - 00"},
    {"keypad digits and keys without a character",
     {0x4F31, 0x4800, 0x5032, 0x3B00, 0x5133, 0x4B34, 0x4C35},
     123, 45, std::string("\x7B\x00\x2D\x00", 4), "123 - 45"},
    {"ESC after two digits changes nothing",
     {key_of('1'), key_of('2'), ESC},
     466, 99, "", "466 - 99"},
    {"ESC leaves an existing VEK.DAT alone",
     {key_of('0'), key_of('5'), ESC},
     466, 99, std::string("\xD2\x01\x61\x00", 4), "466 - 99", std::string("\xD2\x01\x61\x00", 4)},
    {"a longer VEK.DAT keeps its tail",
     {key_of('2'), key_of('6'), key_of('2'), key_of('0'), key_of('7')},
     262, 7, std::string("\x06\x01\x07\x00tail", 8), "262 - 07", std::string("\x01\x02\x03\x04tail", 8)},
};

TEST_F(NetworkCodeEntryTest, FiveDigitsSetTheCodeAndVekDatAndTheDialogComesBackExactly) {
  for (const EntryCase& c : kEntryCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.path() / "VEK.DAT");
    if (!c.existing.empty()) write("VEK.DAT", c.existing);
    app.mcc = 466;
    app.mnc = 99;
    const unsigned long heap = machine.heap.in_use;
    open_entry();
    for (std::uint16_t key : c.keys) input.key(key);
    close_dialog();
    send_as_dialog();
    settle();

    EXPECT_EQ(app.mcc, c.mcc);
    EXPECT_EQ(app.mnc, c.mnc);
    EXPECT_EQ(dir.exists("VEK.DAT") ? read("VEK.DAT") : "", c.vek_dat);
    EXPECT_EQ(app.pending_action, ACTION_NONE);
    // Straight back into the dialog, which shows the code again.
    EXPECT_EQ(mode_after, 0x13);
    EXPECT_EQ(code_after, c.code);
    EXPECT_EQ(visibility_after, 0);
    ASSERT_EQ(dialog_after.size(), dialog_before.size());
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (y / 8 == 13 && x / 8 >= 17 && x / 8 < 25) continue;  // the code line
        ASSERT_EQ(pixel(dialog_after, x, y), pixel(dialog_before, x, y)) << x << ", " << y;
      }
    }
    if (c.code == "466 - 99") {
      EXPECT_EQ(dialog_after, dialog_before);
    }
    EXPECT_EQ(machine.heap.in_use, heap);
  }
}

TEST_F(NetworkCodeEntryTest, ShowsThePageWithThePointerHiddenAndBothScreenCopiesHeld) {
  const unsigned long heap = machine.heap.in_use;
  std::vector<std::string> rows;
  std::string digits;
  char dash = 0;
  int mode = -1, visibility = 0;
  unsigned long heap_during = 0;
  open_entry();
  input.type("46").then([&] {
    mode = machine.vga.mode();
    for (int row = 1; row <= 30; ++row) rows.push_back(machine.vga.text_row(row - 1));
    for (int column : {21, 22, 23, 27, 28}) digits += cell(machine, column, 15);
    dash = cell(machine, 25, 15);
    visibility = machine.mouse.visibility;
    heap_during = machine.heap.in_use;
  });
  input.key(ESC);
  close_dialog();
  send_as_dialog();

  EXPECT_EQ(mode, 0x12);
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_NE(rows[12].find("Network Code ="), std::string::npos) << rows[12];
  EXPECT_NE(rows[16].find("Please key in 5 number"), std::string::npos) << rows[16];
  EXPECT_NE(rows[18].find("To send operator logo, you must setup operator network code, please"),
            std::string::npos);
  EXPECT_EQ(rows[28], COPYRIGHT_LINE);
  EXPECT_EQ(rows[29], CONTACT_LINE);
  // The digits typed so far left and right of the page's dash.
  EXPECT_EQ(digits.substr(0, 2), "46");
  EXPECT_EQ(dash, '-');
  EXPECT_LT(visibility, 0);
  EXPECT_GE(heap_during, heap + 2 * 64000);
  EXPECT_EQ(machine.heap.in_use, heap);
}

TEST_F(NetworkCodeEntryTest, CursorBlinksWithTheClockSecondsStartingWithABlank) {
  // The entry opens before the clock's first second is over; it remembers 0
  // seconds, so the first change of the seconds shows a blank, the next an
  // underscore, and so on. After a digit the cursor blinks one cell on.
  open_entry();
  std::vector<std::pair<int, char>> samples;  // (second, character at position 0)
  for (pc::Nanos t = 750 * pc::kMillisecond; t < 5 * pc::kSecond; t += 100 * pc::kMillisecond) {
    machine.scheduler.at(t, [this, t, &samples] {
      samples.push_back({static_cast<int>(t / pc::kSecond), cell(machine, 21, 15)});
    });
  }
  std::vector<char> next_cell;
  for (pc::Nanos t : {5500 * pc::kMillisecond, 6500 * pc::kMillisecond, 7500 * pc::kMillisecond}) {
    machine.scheduler.at(t, [this, &next_cell] { next_cell.push_back(cell(machine, 22, 15)); });
  }
  char cell_7 = 0;
  machine.scheduler.at(5200 * pc::kMillisecond, [this] { machine.keyboard.push(key_of('7')); });
  machine.scheduler.at(5300 * pc::kMillisecond, [this, &cell_7] { cell_7 = cell(machine, 21, 15); });
  machine.scheduler.at(8 * pc::kSecond, [this] { machine.keyboard.push(ESC); });
  input.wait(8 * pc::kSecond);
  close_dialog();
  send_as_dialog();

  ASSERT_FALSE(samples.empty());
  const char expected[] = {' ', ' ', '_', ' ', '_'};
  for (const auto& [second, ch] : samples) EXPECT_EQ(ch, expected[second]) << "second " << second;
  // The 7 (typed at 5.2 s) took position 0. Position 1 shows nothing until
  // the seconds change again; then the blinking goes on where it was: '_'
  // at 6 s, a blank at 7 s.
  EXPECT_EQ(cell_7, '7');
  EXPECT_EQ(next_cell, (std::vector<char>{' ', '_', ' '}));
  EXPECT_EQ(app.mcc, 466);
}

TEST_F(NetworkCodeEntryTest, WithoutHeapForItsCopyTheEntrySaysSoAndTheDialogStays) {
  // Room for the dialog's copy only.
  machine.heap.budget = machine.heap.in_use + 64000 + 100;
  std::string status;
  int mode = -1;
  input.click(kOperatorLogoX, kOperatorLogoY).click(kSetupX, kSetupY).then([&] {
    status = text(1, 24, 20);
    mode = machine.vga.mode();
  });
  input.click(222, 130);  // SEND
  send_as_dialog();
  EXPECT_EQ(status, "Memory not enough ! ");
  EXPECT_EQ(mode, 0x13);
  EXPECT_EQ(app.pending_action, ACTION_SEND);
  EXPECT_EQ(app.send_as, SEND_AS_OPERATOR_LOGO);
}

}  // namespace
}  // namespace dialogs_test
