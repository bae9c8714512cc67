// The BIOS keyboard queue, DOS console input and the mouse driver.
#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

using pc::kSecond;
using pc::Machine;

// Checks keyboard input and the mouse driver through the service calls a program would make. The
// services take no machine argument and act on the Machine the test has just built, so each test
// makes its own before calling them. Input goes in through m.keyboard and m.mouse, at once or from
// a scheduled event, and comes back through the services. A key word holds the scan code in its
// high byte and the character in its low byte.
TEST(Keyboard, QueueOfKeyWords) {
  Machine m;
  EXPECT_FALSE(pc::bios_key_ready());
  for (int i = 0; i < static_cast<int>(pc::Keyboard::kCapacity); ++i) {
    EXPECT_TRUE(m.keyboard.push(static_cast<std::uint16_t>(0x1E61 + i)));
  }
  EXPECT_FALSE(m.keyboard.push(0x0000)) << "a full buffer takes no more";
  EXPECT_TRUE(pc::bios_key_ready());
  EXPECT_TRUE(pc::bios_key_ready()) << "testing does not take the key";
  EXPECT_EQ(m.keyboard.size(), pc::Keyboard::kCapacity);
  for (int i = 0; i < static_cast<int>(pc::Keyboard::kCapacity); ++i) EXPECT_EQ(static_cast<int>(pc::bios_read_key()), 0x1E61 + i);
  EXPECT_FALSE(pc::bios_key_ready());
}

TEST(Keyboard, ReadKeyWaitsForAKeyThatComesLater) {
  Machine m;
  // Nothing else moves the clock here, so bios_read_key must itself run the machine to the event
  // at 2 s; the bounds below require it to return within 1 ms after that.
  m.scheduler.at(2 * kSecond, [&m] { m.keyboard.push(0x011B); });
  EXPECT_EQ(pc::bios_read_key(), 0x011B);
  EXPECT_GE(m.clock.now(), 2 * kSecond);
  EXPECT_LT(m.clock.now(), 2 * kSecond + pc::kMillisecond);
}

TEST(Keyboard, GetchGivesExtendedKeysAsZeroThenScanCode) {
  Machine m;
  // A word with low byte 0 takes two reads: 0x4800 gives 0, then 0x48. 0x1E61 gives just its low
  // byte 0x61, 'a', so these four words make six reads.
  for (int k : {0x4800, 0x1E61, 0x3D00, 0x1C0D}) m.keyboard.push(static_cast<std::uint16_t>(k));
  EXPECT_TRUE(pc::kbhit());
  EXPECT_EQ(pc::getch(), 0);
  EXPECT_TRUE(pc::kbhit()) << "the scan code is still to come";
  EXPECT_EQ(pc::getch(), 0x48);
  EXPECT_EQ(pc::getch(), 'a');
  EXPECT_EQ(pc::getch(), 0);
  EXPECT_EQ(pc::getch(), 0x3D);
  EXPECT_EQ(pc::getch(), '\r');
  EXPECT_FALSE(pc::kbhit());
  ::testing::internal::CaptureStdout();
  m.scheduler.at(m.clock.now() + kSecond, [&m] { m.keyboard.push(0x1F73); });
  EXPECT_EQ(pc::getch(), 's');
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "no echo";
  EXPECT_EQ(m.vga.text_row(0), "");
}

struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

Regs mouse_call(std::uint16_t function) {
  Regs r;
  r.ax = function;
  pc::int33(r.ax, r.bx, r.cx, r.dx);
  return r;
}

TEST(Mouse, ResetReportsTheDriver) {
  struct Case {
    bool installed;
    std::uint16_t buttons;
    std::uint16_t ax, bx;
  };
  // ax tells whether a driver is there and bx its button count: zero buttons still give 0xFFFF,
  // and without a driver the configured 2 is not reported.
  const Case cases[] = {{true, 2, 0xFFFF, 2}, {true, 3, 0xFFFF, 3}, {true, 0, 0xFFFF, 0}, {false, 2, 0, 0}};
  for (const Case& c : cases) {
    pc::MachineConfig config;
    config.mouse_installed = c.installed;
    config.mouse_buttons = c.buttons;
    Machine m(config);
    const Regs r = mouse_call(0);
    EXPECT_EQ(r.ax, c.ax);
    EXPECT_EQ(r.bx, c.bx);
  }
}

TEST(Mouse, VisibilityCounterNests) {
  Machine m;
  (void)mouse_call(0);
  EXPECT_EQ(m.mouse.visibility, -1);
  EXPECT_FALSE(m.mouse.visible()) << "reset hides the pointer";
  // Sequence of calls and the counter after each.
  const std::pair<std::uint16_t, int> steps[] = {
      {1, 0}, {1, 0}, {2, -1}, {2, -2}, {1, -1}, {2, -2}, {1, -1}, {1, 0}, {2, -1}, {0, -1}, {1, 0},
  };
  // Zero is the ceiling: a second show leaves the counter at 0, so one hide is enough to hide
  // again. Hides do add up: from -2 one show gets no further than -1.
  for (const auto& [function, counter] : steps) {
    (void)mouse_call(function);
    EXPECT_EQ(m.mouse.visibility, counter) << "after function " << function;
    EXPECT_EQ(m.mouse.visible(), counter == 0);
  }
  // Counts calls, not changes: the show that left the counter at 0 is included, and the reset in
  // the sequence does not clear the total.
  EXPECT_EQ(m.mouse.show_calls, 6);
  EXPECT_EQ(m.mouse.hide_calls, 4);
}

TEST(Mouse, ModeSwitchPutsThePointerBackToTheResetLevel) {
  // Whatever hides a screen left open, the next screen starts hidden once
  // and its closing show makes the pointer visible.
  for (int hides : {0, 1, 3}) {
    Machine m;
    (void)mouse_call(0);
    (void)mouse_call(1);
    for (int i = 0; i < hides; ++i) (void)mouse_call(2);
    pc::bios_set_mode(0x12);
    EXPECT_EQ(m.mouse.visibility, -1) << hides << " hides before the switch";
    (void)mouse_call(1);
    EXPECT_TRUE(m.mouse.visible());
  }
}

TEST(Mouse, PositionInDriverUnitsFollowsTheMode) {
  Machine m;
  struct Case {
    std::uint8_t mode;
    int set_x, set_y;
    std::uint16_t x, y;
  };
  // The x range is 0 to 639 in each of these modes, even in 0x13 with its 320 pixels a line; y
  // ends at 199 or 479 depending on the mode.
  const Case cases[] = {
      {0x13, 100, 50, 100, 50}, {0x13, 700, 300, 639, 199}, {0x13, -5, -5, 0, 0},
      {0x12, 639, 479, 639, 479}, {0x12, 10, 900, 10, 479}, {0x03, 320, 250, 320, 199},
  };
  for (const Case& c : cases) {
    pc::bios_set_mode(c.mode);
    m.mouse.set(c.set_x, c.set_y, 1);
    const Regs r = mouse_call(3);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, c.x) << int(c.mode);
    EXPECT_EQ(r.dx, c.y) << int(c.mode);
  }
  // A mode switch clamps the pointer into the new range; reset centres it.
  pc::bios_set_mode(0x12);
  m.mouse.set(600, 400, 0);
  pc::bios_set_mode(0x13);
  EXPECT_EQ(mouse_call(3).dx, 199);
  (void)mouse_call(0);
  const Regs r = mouse_call(3);
  EXPECT_EQ(r.cx, 320);
  EXPECT_EQ(r.dx, 100);
}

TEST(Mouse, PointerIsNeverDrawnIntoVideoMemory) {
  Machine m;
  pc::bios_set_mode(0x13);
  (void)mouse_call(0);
  (void)mouse_call(1);
  m.mouse.set(320, 100, 0);
  ASSERT_TRUE(m.mouse.visible());
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(m.vga.linear()[i], 0);
}

TEST(Mouse, WithoutADriverNothingChanges) {
  pc::MachineConfig config;
  config.mouse_installed = false;
  Machine m(config);
  Regs r = mouse_call(1);
  // Function 0 could not show this, since its ax is 0 going in and 0 coming out; here ax keeps the
  // function number, so the call was not handled.
  EXPECT_EQ(r.ax, 1);
  EXPECT_EQ(m.mouse.show_calls, 0);
  r = mouse_call(3);
  EXPECT_EQ(r.ax, 3);
  EXPECT_EQ(r.bx, 0);
}

}  // namespace
