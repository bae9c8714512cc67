// The main loop, pass by pass: keys, the receive pump, the line status, the
// link time-out, the classification of received content, the mouse and the
// pending actions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/recorder.h"
#include "base/status.h"
#include "editor/editor_screen.h"
#include "editor/picture.h"
#include "editor/screen.h"
#include "pc/uart.h"
#include "port/uart_driver.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "shell/sandbox.h"

namespace {

using sandbox::px;
using sandbox::text_at;
using sandbox::text_row;

// The fixed seed gives the same bytes on each run, so a failing case can be repeated exactly.
Picture random_picture(unsigned seed) {
  std::mt19937 gen(seed);
  Picture p{};
  for (auto& b : p) b = static_cast<std::uint8_t>(gen());
  return p;
}

// The transforms work on app.picture in place, so the start is swapped in, transformed and copied
// out. The former picture must come back before returning: callers compare app.picture with this
// result, and without the restore they would compare the result with itself.
Picture transformed(const Picture& start, void (*transform)()) {
  const Picture keep = app.picture;
  app.picture = start;
  transform();
  const Picture out = app.picture;
  app.picture = keep;
  return out;
}

// gtest makes a new fixture object for each test, so machine and dir start fresh. The globals app,
// loop and command_argument outlive a test and have to be put back by hand.
class MainLoopTest : public ::testing::Test {
 protected:
  // The reset comes first, since the later steps fill in the state it would wipe. The cursor is
  // switched on before the first drawing, so tests can expect visibility 0 (pointer shown) once
  // their hides and shows balance.
  void SetUp() override {
    reset_app_state();
    std::memset(command_argument, 0, sizeof command_argument);
    sandbox::editor_state(dir);
    mouse_reset();
    mouse_cursor(1);
    redraw_editor();
    // As a real-mode segment and offset this is 0040:0000, the start of the BIOS data area, where
    // the base addresses of the COM ports are kept.
    app.bios_port_table = 0x00400000;
    uart_open(DIVISOR_9600);
    main_loop_init();
    // Resting over no button and outside the grid.
    machine.mouse.set(320, 150, 0);
  }
  void TearDown() override { std::memset(command_argument, 0, sizeof command_argument); }

  // Calls route_mouse directly instead of a whole pass, so the keyboard, the receive pump and the
  // pending actions stay out of the mouse tests. A click therefore only leaves its effect or its
  // pending action behind.
  void mouse(int x, int y, std::uint16_t buttons) {
    machine.mouse.set(x, y, buttons);
    route_mouse();
  }
  // Moves the machine's clock, not real time. A BIOS tick lasts about 54.9 ms, so 91 ticks are
  // 4.998 seconds and 92 are 5.05, which is why the time-out tests step from one to the other.
  void at_tick(std::int64_t tick) { machine.wait_until(pc::Clock::tick_start(static_cast<std::uint32_t>(tick))); }
  // Cells are 4 by 4 screen pixels with the grid drawn on their edge, so the sample is taken 2
  // pixels in. Cell (12, 5) is read at (50, 22).
  int cell_colour(int column, int row) const { return px(machine, 4 * column + 2, 4 * row + 2); }
  // Checks both drawings of the picture: the enlarged grid and the copy at actual size whose top
  // left pixel is (1, 60). A set pixel is colour 0 and a clear one 10. ASSERT stops at the first
  // wrong pixel instead of reporting up to 2016 of them, but it only leaves this helper; the
  // calling test goes on.
  void expect_picture_shown() const {
    for (int r = 0; r < PICTURE_HEIGHT; ++r) {
      for (int j = 0; j < PICTURE_WIDTH; ++j) {
        const int colour = picture_pixel(j, r) ? 0 : 10;
        ASSERT_EQ(cell_colour(j, r), colour) << j << ", " << r;
        ASSERT_EQ(px(machine, 1 + j, 60 + r), colour) << j << ", " << r;
      }
    }
  }

  pc::Machine machine;
  sandbox::TempDir dir;
};

// ---- keys ------------------------------------------------------------------

struct KeyCase {
  // A BIOS key code: scan code in the high byte, character in the low one. 0x1749 is scan code
  // 0x17 with 'I'; keys without a character, such as the arrows, have 0 in the low byte.
  std::uint16_t code;
  std::uint16_t pending;
  std::uint16_t send_as;  // after the key, starting from SEND_AS_OPERATOR_LOGO
  void (*transform)();    // what the key does to the picture, or null
};

TEST_F(MainLoopTest, HotkeyTable) {
  const std::vector<KeyCase> cases = {
      {0x1749, ACTION_NONE, 2, picture_invert},       {0x1769, ACTION_NONE, 2, picture_invert},
      {0x2E43, ACTION_NONE, 2, picture_clear},        {0x2E63, ACTION_NONE, 2, picture_clear},
      {0x4800, ACTION_NONE, 2, picture_rotate_up},    {0x4B00, ACTION_NONE, 2, picture_rotate_left},
      {0x4D00, ACTION_NONE, 2, picture_rotate_right}, {0x5000, ACTION_NONE, 2, picture_rotate_down},
      {0x2247, ACTION_SEND, 1, nullptr},              {0x2267, ACTION_SEND, 1, nullptr},
      {0x184F, ACTION_SEND, 2, nullptr},              {0x186F, ACTION_SEND, 2, nullptr},
      {0x4300, ACTION_SEND, 2, nullptr},              {0x264C, ACTION_LOAD, 2, nullptr},
      {0x266C, ACTION_LOAD, 2, nullptr},              {0x1F53, ACTION_SAVE, 2, nullptr},
      {0x1F73, ACTION_SAVE, 2, nullptr},              {0x3B00, ACTION_HELP, 2, nullptr},
      {0x3D00, ACTION_SHOW, 2, nullptr},              {0x011B, ACTION_NONE, 2, nullptr},
      // Not in the table: other keys, and the same characters with other
      // scan codes.
      {0x2D78, ACTION_NONE, 2, nullptr},              {0x1C0D, ACTION_NONE, 2, nullptr},
      {0x0049, ACTION_NONE, 2, nullptr},              {0x4700, ACTION_NONE, 2, nullptr},
      {0x3E00, ACTION_NONE, 2, nullptr},
  };
  // A random picture makes the transforms distinguishable; an empty one would look the same after
  // any rotation.
  const Picture start = random_picture(21);
  for (const KeyCase& c : cases) {
    app.picture = start;
    // poll_keyboard only notes the action and does not run it, so one left by the previous key
    // would still be there and spoil the ACTION_NONE rows.
    app.pending_action = ACTION_NONE;
    app.send_as = SEND_AS_OPERATOR_LOGO;
    machine.keyboard.push(c.code);
    poll_keyboard();
    // Keys outside the table are noted as well, so last_key says what was typed, not what was
    // understood.
    EXPECT_EQ(loop.last_key, c.code);
    EXPECT_EQ(app.pending_action, c.pending) << std::hex << c.code;
    EXPECT_EQ(app.send_as, c.send_as) << std::hex << c.code;
    // The expected picture comes from the same transform function, so this checks which function a
    // key is bound to, not whether the function itself is right.
    EXPECT_EQ(app.picture, c.transform ? transformed(start, c.transform) : start) << std::hex << c.code;
    if (c.transform) expect_picture_shown();
    EXPECT_TRUE(machine.keyboard.empty());
  }
  // Without a key nothing is read and the last key stays.
  poll_keyboard();
  // 0x3E00 is the last row of the table, and an empty keyboard must not reset it.
  EXPECT_EQ(loop.last_key, 0x3E00);
}

// Together with the 0x4300 row of HotkeyTable, which starts from the operator logo, this shows
// that F9 sends in whatever mode is set and does not choose one itself.
TEST_F(MainLoopTest, F9SendsAsGroupGraphicBeforeAnyChoice) {
  app.send_as = SEND_AS_GROUP_GRAPHIC;  // the start value
  machine.keyboard.push(0x4300);
  poll_keyboard();
  EXPECT_EQ(app.send_as, SEND_AS_GROUP_GRAPHIC);
  EXPECT_EQ(app.pending_action, ACTION_SEND);
}

TEST_F(MainLoopTest, F2SwitchesTheRecorderWhenStartedWithR) {
  machine.keyboard.push(0x3C00);
  poll_keyboard();
  EXPECT_EQ(app.recording, 0);  // no argument R

  // The argument is looked at when the key arrives, so setting it in the middle of a test is
  // enough.
  std::strcpy(command_argument, "R");
  machine.keyboard.push(0x3C00);
  poll_keyboard();
  EXPECT_EQ(app.recording, 1);
  EXPECT_EQ(text_at(machine, 4, 22, 12), "Recording...");

  // Received bytes go to the log before the link engine sees them.
  app.rx_queue[0] = 0x41;
  // The queue is filled by hand: the byte goes into rx_queue and rx_count says how many are
  // waiting, with no UART or interrupt involved.
  app.rx_count = 1;
  pump_receive();
  machine.keyboard.push(0x3C00);
  poll_keyboard();
  EXPECT_EQ(app.recording, 0);
  EXPECT_NE(dir.read("vek.rec").find("0x41,"), std::string::npos);
}

// ---- the receive pump ------------------------------------------------------

TEST_F(MainLoopTest, OneReceivedBytePerPass) {
  // Three equal bytes let the test look at the count alone, which must fall 3, 2, 1 with the
  // passes.
  for (int i = 0; i < 3; ++i) app.rx_queue[static_cast<std::size_t>(i)] = 0xC0;
  app.rx_count = 3;
  EXPECT_TRUE(main_loop_pass());
  EXPECT_EQ(app.rx_count, 2);
  EXPECT_TRUE(main_loop_pass());
  EXPECT_EQ(app.rx_count, 1);
}

// ESC makes the pass return false, but it does not cut the pass short: the pump still takes its
// byte.
TEST_F(MainLoopTest, EscStillHandlesTheQueuedByteOfItsPass) {
  app.rx_queue[0] = 0xC0;
  app.rx_count = 1;
  machine.keyboard.push(KEY_ESC);
  EXPECT_FALSE(main_loop_pass());
  EXPECT_EQ(app.rx_count, 0);
}

TEST_F(MainLoopTest, ReceivedByteBlanksTheLineStatusCells) {
  // Put there by hand as an old status value; the pump must blank both columns as soon as it takes
  // a byte.
  status_text(38, 25, "E1");
  app.rx_queue[0] = 0xC0;
  app.rx_count = 1;
  pump_receive();
  EXPECT_EQ(text_at(machine, 38, 25, 2), "  ");
  EXPECT_EQ(app.rx_count, 0);
}

// ---- line status -----------------------------------------------------------

class LineStatusTest : public MainLoopTest {
 protected:
  // The base SetUp has to run first, because it opens the real port; afterwards port_base is
  // turned to the fake one. Any other order would leave the tests reading the machine's own UART.
  void SetUp() override {
    MainLoopTest::SetUp();
    // A UART of our own whose line status the test sets; it counts the
    // FIFO clears.
    app.port_base = kBase;
    for (std::uint16_t offset = 0; offset < 8; ++offset) {
      const auto port = static_cast<std::uint16_t>(kBase + offset);
      // The handlers capture this, so a test changes the line status just by assigning lsr, while
      // offset is copied because the loop variable is gone when they run. Offset 5 is the line
      // status register; the other registers read as 0.
      machine.map_port(
          port, [this, offset] { return offset == 5 ? lsr : std::uint8_t{0}; },
          [this, offset](std::uint8_t v) {
            // Offset 2 is the FIFO control register when written. On a 16550, 0x07 keeps the FIFOs
            // enabled and empties both the receive and the transmit side; other values are not
            // counted.
            if (offset == 2 && v == 0x07) ++clears;
          });
    }
  }
  static constexpr std::uint16_t kBase = 0x300;
  std::uint8_t lsr = LSR_IDLE;
  int clears = 0;
};

// 0x61 and 0xE1 differ only in bit 7, the FIFO error bit, so the first is merely shown while the
// second also causes a clear.
TEST_F(LineStatusTest, ShownWhileNotIdleAndClearedOnFifoError) {
  lsr = 0x61;
  watch_line_status();
  EXPECT_EQ(text_at(machine, 38, 25, 2), "61");
  EXPECT_EQ(loop.shown_line_status, 0x61);
  EXPECT_EQ(clears, 0);

  lsr = 0xE1;
  watch_line_status();
  EXPECT_EQ(text_at(machine, 38, 25, 2), "E1");
  EXPECT_EQ(clears, 1);

  lsr = 0x20;
  watch_line_status();
  EXPECT_EQ(text_at(machine, 38, 25, 2), "20");  // two columns, right-aligned hex
  EXPECT_EQ(clears, 1);

  lsr = LSR_IDLE;
  watch_line_status();
  EXPECT_EQ(text_at(machine, 38, 25, 2), "  ");
  EXPECT_EQ(loop.shown_line_status, LSR_IDLE);
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(LineStatusTest, DataLeftWaitingIsClearedAfterMoreThanFiveSeconds) {
  // One tick ahead of now, so that at_tick has a tick start still to come and the test begins
  // exactly on it.
  const std::int64_t t0 = pc::bios_ticks() + 1;
  at_tick(t0);
  watch_line_status();  // idle: the clock reading is kept
  lsr = 0x61;
  at_tick(t0 + 91);  // 5.0 seconds: not more
  watch_line_status();
  EXPECT_EQ(clears, 0);
  // Now 92 ticks, about 5.05 seconds, have gone by since the idle reading, which is the first
  // whole tick past the limit.
  at_tick(t0 + 92);
  watch_line_status();
  EXPECT_EQ(clears, 1);
  watch_line_status();  // and on every later pass while it lasts
  EXPECT_EQ(clears, 2);
  // An idle pass renews the kept clock reading. The data seen right after it starts a new wait, so
  // the count stays at 2.
  lsr = LSR_IDLE;
  watch_line_status();
  lsr = 0x61;
  watch_line_status();
  EXPECT_EQ(clears, 2);
}

TEST_F(LineStatusTest, WithoutAPortNothingIsRead) {
  lsr = 0xE1;
  // Base 0 stands for no open port. The status set above would be shown and cleared if it were
  // looked at.
  app.port_base = 0;
  watch_line_status();
  EXPECT_EQ(clears, 0);
  EXPECT_EQ(loop.shown_line_status, LSR_IDLE);
}

// ---- the link time-out -----------------------------------------------------

TEST_F(MainLoopTest, SilentLinkFailsAfterMoreThanFiveSeconds) {
  const std::int64_t t0 = pc::bios_ticks() + 1;
  at_tick(t0);
  app.timer_armed = 1;
  app.initiator_active = 1;
  // The timer is armed by hand here; in use ACTION_SEND sets these same three fields.
  app.timer_start = static_cast<std::int32_t>(t0);
  at_tick(t0 + 91);
  EXPECT_TRUE(main_loop_pass());
  EXPECT_EQ(app.timer_armed, 1);
  // The pass records the tick at which it compared, even when the limit has not been passed.
  EXPECT_EQ(app.timeout_checked_at, t0 + 91);

  at_tick(t0 + 92);
  // The failing pass itself takes at least half a second of machine time, so the measurement has
  // to enclose the whole call.
  const pc::Nanos before = machine.clock.now();
  EXPECT_TRUE(main_loop_pass());
  EXPECT_GE(machine.clock.now() - before, 500 * pc::kMillisecond);
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_EQ(app.initiator_active, 0);
  EXPECT_EQ(text_at(machine, 1, 24, 38), " Fail, Please try again later.        ");
  // The port is left at 9600 baud again: the UART's 115200 divided by 12.
  EXPECT_EQ(machine.uart(1)->divisor(), 12);
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(MainLoopTest, CompletedContentIsClassifiedOnlyAfterTheLinkEnds) {
  // Puts a progress bar on the screen, so the empty rows 23 and 24 after the time-out prove that
  // it was removed.
  show_progress(1, 23, 100);
  // The literal is split because a hex escape takes as many hex digits as follow: "\x00Anna" would
  // start with the single byte 0x0A. Five header bytes and four letters make 9.
  std::memcpy(app.content_buffer.data(), "\x04\x04\x02\xE2\x00" "Anna", 9);
  app.content_complete = 1;
  const std::int64_t t0 = pc::bios_ticks() + 1;
  at_tick(t0);
  app.timer_armed = 1;
  app.timer_start = static_cast<std::int32_t>(t0);
  main_loop_pass();
  EXPECT_EQ(app.content_complete, 1);  // the link still runs
  EXPECT_EQ(app.content_kind, CONTENT_NONE);

  // The pass that ends the link still leaves the content waiting; it takes one more pass with the
  // timer off to classify it. Row 24 stays empty here, where
  // SilentLinkFailsAfterMoreThanFiveSeconds gets its failure text.
  at_tick(t0 + 92);
  main_loop_pass();  // the time-out ends the link and clears the bar
  EXPECT_EQ(app.timer_armed, 0);
  EXPECT_EQ(app.content_complete, 1);
  EXPECT_EQ(text_row(machine, 23), "");
  EXPECT_EQ(text_row(machine, 24), "");

  main_loop_pass();
  EXPECT_EQ(app.content_complete, 0);
  EXPECT_EQ(app.content_kind, CONTENT_NAME_CARD);
  EXPECT_EQ(text_at(machine, 1, 24, 38), "Name card received! Press F3 can show ");
}

// ---- received content ------------------------------------------------------

TEST_F(MainLoopTest, ContentIsClassifiedByItsFirstFourBytes) {
  struct Case {
    std::string head;
    std::uint16_t kind;
    std::string text;
  };
  // Print data is what remains when no other head fits. The near misses show how exact the match
  // is: 06 05 04 16 and 05 05 04 15 are each one byte away from a group graphic, and E3 lies
  // between name card and calendar. The texts are padded to 38 columns, so a short one covers a
  // longer one before it.
  const std::vector<Case> cases = {
      {std::string("\x06\x05\x04\x15", 4), CONTENT_GROUP_GRAPHIC, "Group graphic received!               "},
      {std::string("\x04\x04\x02\xE2", 4), CONTENT_NAME_CARD, "Name card received! Press F3 can show "},
      {std::string("\x04\x04\x02\xE4", 4), CONTENT_CALENDAR, "Calander received! Press F3 can show  "},
      {std::string("\x06\x05\x04\x16", 4), CONTENT_PRINT_DATA, "Print data received! Press F3 can show"},
      {std::string("\x04\x04\x02\xE3", 4), CONTENT_PRINT_DATA, "Print data received! Press F3 can show"},
      {std::string("\x05\x05\x04\x15", 4), CONTENT_PRINT_DATA, "Print data received! Press F3 can show"},
      {std::string("Hello", 5), CONTENT_PRINT_DATA, "Print data received! Press F3 can show"},
  };
  for (const Case& c : cases) {
    // Without this, bytes of an earlier case could stay behind the head.
    app.content_buffer.fill(0);
    std::memcpy(app.content_buffer.data(), c.head.data(), c.head.size());
    app.content_complete = 1;
    classify_content();
    EXPECT_EQ(app.content_complete, 0);
    EXPECT_EQ(app.content_kind, c.kind);
    EXPECT_EQ(text_at(machine, 1, 24, 38), c.text);
    classify_content();  // consumed: nothing happens a second time
    EXPECT_EQ(app.content_kind, c.kind);
  }
  EXPECT_EQ(machine.printer_output, "");  // the printer copy is off
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(MainLoopTest, PrintDataThePrinterDoesNotTakeIsReportedSo) {
  struct Case {
    const char* printer;
    long long disk_free;
    const char* text;
  };
  // A full disk and a command that exits with failure must both give the second text. In the third
  // row the disk has room, and the print succeeds.
  for (const Case c : {Case{"printer.txt", 0, "Print data received! Can not print!   "},
                       Case{"|false", -1, "Print data received! Can not print!   "},
                       Case{"printer.txt", -1, "Print data received! Press F3 can show"}}) {
    SCOPED_TRACE(c.printer);
    machine.config.printer = c.printer;
    machine.config.disk_free = c.disk_free;
    app.printer_on = 1;
    // The zero is counted in the 9 bytes because it ends the print data.
    std::memcpy(app.content_buffer.data(), "Total 12\0", 9);
    app.content_complete = 1;
    classify_content();
    EXPECT_EQ(app.content_kind, CONTENT_PRINT_DATA) << "still shown on F3";
    EXPECT_EQ(text_at(machine, 1, 24, 38), c.text);
  }
  EXPECT_EQ(dir.read("printer.txt"), "Total 12") << "only the print that reached it";
}

TEST_F(MainLoopTest, GroupGraphicReplacesThePicture) {
  app.picture = random_picture(31);
  std::mt19937 gen(32);
  // The whole buffer is made random before the head is written over it, so a byte taken from a
  // wrong place is very likely to show.
  for (auto& b : app.content_buffer) b = static_cast<std::uint8_t>(gen());
  std::memcpy(app.content_buffer.data(), "\x06\x05\x04\x15", 4);
  app.content_complete = 1;
  classify_content();
  // The graphic arrives row by row, 9 bytes a row after 11 leading bytes, while the picture is
  // stored in byte columns of 14. For c = 1 and r = 2, picture byte 16 must be buffer byte 11 + 18
  // + 1 = 30.
  for (int r = 0; r < 14; ++r)
    for (int c = 0; c < 9; ++c) EXPECT_EQ(app.picture[c * 14 + r], app.content_buffer[11 + 9 * r + c]) << c << ", " << r;
  expect_picture_shown();
}

TEST_F(MainLoopTest, PrintDataGoesToThePrinterUpToItsFirstZero) {
  app.printer_on = 1;
  // 23 bytes take in the text behind the zero and the literal's own terminator, so "hidden" really
  // is in the buffer and is left out only because of the zero before it.
  std::memcpy(app.content_buffer.data(), "Total 12\nThanks\0hidden", 23);
  app.content_complete = 1;
  classify_content();
  EXPECT_EQ(machine.printer_output, "Total 12\nThanks");

  // A buffer without any zero byte is printed to its end and no further.
  machine.printer_output.clear();
  // The buffer holds 256 bytes. With no zero in it, only the limit on its size can end the print.
  app.content_buffer.fill('x');
  app.content_complete = 1;
  classify_content();
  EXPECT_EQ(machine.printer_output, std::string(256, 'x'));

  // Other kinds are never printed.
  machine.printer_output.clear();
  // The printer is still on from above, so it is the kind that keeps the name card off it.
  std::memcpy(app.content_buffer.data(), "\x04\x04\x02\xE2\x00" "Anna", 10);
  app.content_complete = 1;
  classify_content();
  EXPECT_EQ(machine.printer_output, "");
}

// ---- the mouse -------------------------------------------------------------

TEST_F(MainLoopTest, ClickToleranceIsLessThanFiveUnits) {
  struct Case {
    int dx, dy;
    bool click;
  };
  // The limit holds for each axis by itself, not for the distance: (-4, 4) is about 5.7 units away
  // and still a click, while (5, 0) is not.
  for (const Case& c : {Case{0, 0, true}, Case{4, 0, true}, Case{-4, 4, true}, Case{4, -4, true}, Case{5, 0, false},
                        Case{-5, 0, false}, Case{0, 5, false}, Case{0, -5, false}, Case{5, 5, false}}) {
    const Picture start = random_picture(40);
    app.picture = start;
    mouse(610, 43, 1);  // press on Invert
    // Moves with the button still down. The position is judged at the release, so nothing may
    // happen yet.
    mouse(610 + c.dx, 43 + c.dy, 1);
    EXPECT_EQ(app.picture, start) << "no click before the release";
    mouse(610 + c.dx, 43 + c.dy, 0);
    EXPECT_EQ(app.picture, c.click ? transformed(start, picture_invert) : start) << c.dx << ", " << c.dy;
    // The release uses up the press even when it was too far away to count as a click.
    EXPECT_EQ(loop.press_pending, 0);
  }
}

TEST_F(MainLoopTest, PressDraggedIntoTheGridIsJudgedWhenTheMouseComesBack) {
  mouse(600, 61, 1);  // press on rotate right
  EXPECT_EQ(loop.press_pending, 1);
  // In the grid, 8 mouse units across and 4 down make one cell: 100 / 8 gives column 12 and 20 / 4
  // gives row 5.
  mouse(100, 20, 1);  // dragged into the grid: it paints
  EXPECT_TRUE(picture_pixel(12, 5));
  mouse(100, 20, 0);  // released in the grid: the grid handler sees it
  EXPECT_EQ(loop.press_pending, 1);
  EXPECT_TRUE(picture_pixel(12, 5));
  // Only (2, 1) away from the press at (600, 61), so it counts, and rotate right moves the painted
  // pixel from column 12 to 13.
  mouse(602, 62, 0);  // back near the press with the button up: a click
  EXPECT_EQ(loop.press_pending, 0);
  EXPECT_FALSE(picture_pixel(12, 5));
  EXPECT_TRUE(picture_pixel(13, 5));
}

TEST_F(MainLoopTest, GridAreaEndsAtMouse576And56) {
  // The last position inside: 575 / 8 is column 71 and 55 / 4 is row 13. The edges follow from 72
  // * 8 = 576 and 14 * 4 = 56.
  mouse(575, 55, 1);
  EXPECT_TRUE(picture_pixel(71, 13));
  EXPECT_EQ(loop.press_pending, 0);
  // The button goes up first, so that the next line is a fresh press and not a drag out of the
  // grid.
  mouse(576, 55, 0);
  mouse(576, 55, 1);
  EXPECT_EQ(loop.press_pending, 1);
  mouse(576, 55, 0);
  mouse(0, 56, 1);
  EXPECT_EQ(loop.press_pending, 1);
  EXPECT_FALSE(picture_pixel(0, 13));
  mouse(0, 56, 0);
  // Counting the whole picture shows that neither press outside the grid painted anything
  // anywhere.
  int set = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 72; ++x) set += picture_pixel(x, y) ? 1 : 0;
  EXPECT_EQ(set, 1);
}

// ---- pending actions -------------------------------------------------------

TEST_F(MainLoopTest, ExitEndsTheLoopAtTheEndOfThePass) {
  machine.mouse.set(440, 195, 1);
  EXPECT_TRUE(main_loop_pass());
  // The click is complete only on the release, so it is this pass that ends the loop. Exit works
  // by leaving KEY_ESC as the last key, just as if it had been typed.
  machine.mouse.set(440, 195, 0);
  EXPECT_FALSE(main_loop_pass());
  EXPECT_EQ(loop.last_key, KEY_ESC);
  EXPECT_EQ(app.pending_action, ACTION_NONE);
}

TEST_F(MainLoopTest, UnknownActionCodesAreLeftAlone) {
  // An unknown code must not even hide the pointer, so the number of hide calls is compared and
  // not only the visibility.
  const auto before = machine.mouse.hide_calls;
  for (int code : {7, 100, 0xFFFF}) {
    app.pending_action = static_cast<std::uint16_t>(code);
    run_pending_action();
    EXPECT_EQ(app.pending_action, code);
  }
  EXPECT_EQ(machine.mouse.hide_calls, before);
  EXPECT_EQ(loop.last_key, 0);
}

TEST_F(MainLoopTest, SendReopensThePortArmsTheTimerAndStartsTheInitiator) {
  status_text(1, 24, "Something that was shown before.      ");
  // Tracing has to be on before the action runs, since the writes are counted from the trace
  // afterwards.
  machine.trace_ports = true;
  app.pending_action = ACTION_SEND;
  const std::int32_t before = pc::bios_ticks();
  run_pending_action();
  EXPECT_EQ(app.pending_action, ACTION_NONE);
  EXPECT_EQ(app.timer_armed, 1);
  EXPECT_GE(app.timer_start, before);
  EXPECT_EQ(app.initiator_active, 1);
  EXPECT_EQ(text_row(machine, 24), "");
  // 0x0B sets DTR, RTS and OUT2; on a PC, OUT2 lets the UART's interrupt through.
  EXPECT_EQ(machine.uart(1)->modem_control(), 0x0B);
  int sent = 0;
  for (const auto& access : machine.port_trace) sent += access.write && access.port == 0x2F8 ? 1 : 0;
  EXPECT_GT(sent, 0) << "the discovery frames went out";
}

TEST_F(MainLoopTest, LoadAndSaveAskForASlot) {
  app.pending_action = ACTION_LOAD;
  machine.keyboard.push(0x1E61);  // a: slot A has pixels (0, 0) and (71, 0)
  run_pending_action();
  EXPECT_TRUE(picture_pixel(0, 0));
  EXPECT_TRUE(picture_pixel(71, 0));

  app.pending_action = ACTION_SAVE;
  // The key can be queued in advance because run_pending_action does not poll the keyboard before
  // the prompt reads it. The picture saved to slot B is the one just loaded from slot A.
  machine.keyboard.push(0x3062);  // b
  run_pending_action();
  PictureRows rows{};
  picture_to_rows(rows);
  // A slot is 14 rows of 9 bytes, 126 in all, so slot B begins at byte 126. The file keeps rows,
  // hence the conversion before comparing.
  EXPECT_EQ(dir.read("VEK.14").substr(126, 126), std::string(rows.begin(), rows.end()));
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(MainLoopTest, ShowDoesNothingForNoContentOrAGroupGraphic) {
  for (std::uint16_t kind : {CONTENT_NONE, CONTENT_GROUP_GRAPHIC}) {
    app.content_kind = kind;
    app.pending_action = ACTION_SHOW;
    const int hides = machine.mouse.hide_calls;
    // Serves as a probe: a viewer would take this Enter and return, so the key still being queued
    // shows that none was opened.
    machine.keyboard.push(0x1C0D);
    run_pending_action();
    EXPECT_EQ(machine.mouse.hide_calls, hides);
    EXPECT_EQ(machine.keyboard.size(), 1u);  // no viewer waited for a key
    machine.keyboard.clear();
  }
}

TEST_F(MainLoopTest, ShowRunsTheViewerAndRedrawsTheEditor) {
  // No split is needed in this literal, as M is not a hex digit. The 13 bytes are five of header,
  // seven letters and the terminator.
  std::memcpy(app.content_buffer.data(), "\x04\x04\x02\xE4\x00Meeting", 13);
  app.content_kind = CONTENT_CALENDAR;
  app.pending_action = ACTION_SHOW;
  machine.keyboard.push(0x1C0D);
  run_pending_action();
  EXPECT_TRUE(machine.keyboard.empty());
  EXPECT_EQ(machine.vga.mode(), 0x13);
  EXPECT_EQ(px(machine, 0, 0), 2);  // the grid is back
  // Showing does not use the content up, so it can be shown again.
  EXPECT_EQ(app.content_kind, CONTENT_CALENDAR);
  EXPECT_EQ(machine.mouse.visibility, 0);
}

TEST_F(MainLoopTest, HelpRunsUntilEscAndRedrawsTheEditor) {
  // The temporary directory does not have this file from the fixture, so it is copied from the
  // source tree.
  std::filesystem::copy_file(std::filesystem::path(VEK_SOURCE_DIR) / "data" / "VEK.15", dir.path() / "VEK.15");
  // With a random picture, the check at the end proves that the editor redrew the real contents
  // and not just an empty grid.
  app.picture = random_picture(50);
  app.pending_action = ACTION_HELP;
  machine.keyboard.push(KEY_ESC);
  run_pending_action();
  EXPECT_TRUE(machine.keyboard.empty());
  EXPECT_EQ(machine.vga.mode(), 0x13);
  EXPECT_EQ(loop.last_key, 0) << "the ESC that ended the help does not end the program";
  EXPECT_EQ(machine.mouse.visibility, 0);
  expect_picture_shown();
}

// ---- the pointer -----------------------------------------------------------

TEST_F(MainLoopTest, PointerIsVisibleBetweenPasses) {
  struct Step {
    int x, y;
    std::uint16_t buttons;
    std::uint16_t key;
  };
  const std::vector<Step> steps = {
      {40, 8, 0, 0},   {48, 8, 1, 0},     {56, 12, 1, 0},   {56, 12, 2, 0},  {300, 30, 0, 0},  {600, 21, 1, 0},
      {600, 21, 0, 0}, {400, 65, 1, 0},   {400, 65, 0, 0},  {320, 150, 0, 0x1749}, {320, 150, 0, 0x4B00},
      {320, 150, 0, 0x5000}, {600, 115, 1, 0}, {600, 115, 0, 0}, {320, 150, 0, 0x2E63},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    machine.mouse.set(s.x, s.y, s.buttons);
    if (s.key != 0) machine.keyboard.push(s.key);
    if (i == 13) {  // the slot letter, typed once the LOAD prompt waits for it
      // Pushed before the pass, the letter would be taken by the pass's own keyboard poll.
      // Scheduled one millisecond ahead on the machine's clock, it arrives while the prompt is
      // waiting. Step 13 is the release that completes the click begun in step 12.
      machine.scheduler.at(machine.clock.now() + pc::kMillisecond, [this] { machine.keyboard.push(0x1E61); });
    }
    EXPECT_TRUE(main_loop_pass());
    // Hides and shows are counted against each other, so one unmatched hide anywhere in the pass
    // would leave a value below 0.
    EXPECT_EQ(machine.mouse.visibility, 0) << "after step " << i;
  }
}

}  // namespace
