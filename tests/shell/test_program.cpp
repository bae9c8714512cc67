// Start-up and shut-down around the main loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/recorder.h"
#include "pc/uart.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "shell/sandbox.h"

namespace {

using sandbox::px;

pc::MachineConfig quiet(bool mouse = true, std::uint16_t buttons = 2) {
  pc::MachineConfig config;
  config.echo_text_mode = false;
  config.mouse_installed = mouse;
  config.mouse_buttons = buttons;
  return config;
}

// args is taken by value because argv points into its strings, which must stay writable and alive
// through the call. The closing null pointer is what C promises after the last argument and is not
// part of the count.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return vek_main(static_cast<int>(args.size()), argv.data());
}

// The line break after each row lets a test search for several lines at once and so check that
// they follow directly on one another.
std::string text_screen(const pc::Machine& m) {
  std::string out;
  for (int row = 0; row < 25; ++row) out += m.vga.text_row(row) + "\n";
  return out;
}

// The fixture makes no machine: the tests need different mouse settings, and some need a new
// machine for each case.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_app_state();
    dir.write("VEK.14", sandbox::test_bank());
  }
  void TearDown() override { std::memset(command_argument, 0, sizeof command_argument); }
  sandbox::TempDir dir;
};

TEST_F(ProgramTest, WithoutAMouseDriverNothingIsTouched) {
  // First no driver at all, then a driver that reports zero buttons; the program must treat both
  // as no mouse.
  for (bool installed : {false, true}) {
    pc::Machine machine(quiet(installed, 0));
    machine.trace_ports = true;
    EXPECT_EQ(run({"vekpaint"}), 1);
    EXPECT_EQ(machine.vga.mode(), 0x03);
    const std::string screen = text_screen(machine);
    EXPECT_NE(screen.find("Vekpaint for Nokia 6110/6150/8810(S)/8210(s)  Version 2.8b\n"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find(std::string(COPYRIGHT_LINE) + "\n" + CONTACT_LINE + "\n\nMouse driver not found!\n"),
              std::string::npos)
        << screen;
    EXPECT_TRUE(machine.port_trace.empty());
    EXPECT_EQ(machine.uart(1)->modem_control(), 0);
    // Vectors 0x0B and 0x0C belong to IRQ 3 and IRQ 4. They start out with the same handler, so a
    // hook left on one of them would make them differ.
    EXPECT_EQ(machine.cpu.vectors[0x0B], machine.cpu.vectors[0x0C]);
    EXPECT_STREQ(app.bank_path, "VEK.14") << "the configuration was read first";
  }
}

TEST_F(ProgramTest, StartsTheEditorOpensThePortAndEndsOnEsc) {
  pc::Machine machine(quiet());
  // Start-up has to empty this field; the old text makes a missed reset visible in seen.column.
  std::strcpy(recorder.rec_column, "left over");
  // The start values are ones that the checks below do not accept, so the test also fails if the
  // scheduled function never ran.
  struct Seen {
    int mode = 0, visibility = -9, grid = -1, mcr = -1;
    std::uint16_t port_base = 0, shown_line_status = 0, last_key = 1;
    std::uint32_t table = 0;
    std::string column = "?";
  } seen;
  // run does not return until the program ends, so the running state has to be copied out from
  // inside, at two seconds of machine time. The same function then pushes the ESC that lets run
  // return.
  machine.scheduler.at(2 * pc::kSecond, [&] {
    seen = {machine.vga.mode(), machine.mouse.visibility, px(machine, 0, 0), machine.uart(1)->modem_control(),
            app.port_base, loop.shown_line_status, loop.last_key, app.bios_port_table, recorder.rec_column};
    machine.keyboard.push(0x011B);
  });
  EXPECT_EQ(run({"vekpaint"}), 0);

  EXPECT_EQ(seen.mode, 0x13);
  EXPECT_EQ(seen.visibility, 0) << "the pointer shows while the program waits";
  EXPECT_EQ(seen.grid, 2);
  EXPECT_EQ(seen.table, 0x00400000u);
  EXPECT_EQ(seen.port_base, 0x2F8);
  EXPECT_EQ(seen.mcr, 0x0B);
  EXPECT_EQ(seen.shown_line_status, 0x60);
  EXPECT_EQ(seen.last_key, 0);
  EXPECT_EQ(seen.column, "");

  // Shut down: port closed and unhooked, pointer removed, text mode.
  EXPECT_EQ(machine.vga.mode(), 0x03);
  EXPECT_EQ(machine.uart(1)->modem_control(), 0);
  EXPECT_EQ(machine.uart(1)->interrupt_enable(), 0);
  EXPECT_EQ(machine.cpu.vectors[0x0B], machine.cpu.vectors[0x0C]);
  EXPECT_EQ(machine.mouse.visibility, -1);
}

TEST_F(ProgramTest, ExitButtonEndsTheProgramAndAnOpenRecordingIsClosed) {
  pc::Machine machine(quiet());
  // Starts the recording, which works only because of the argument R. No second F2 follows, so
  // closing the file is left to the shut-down.
  machine.scheduler.at(pc::kSecond, [&] { machine.keyboard.push(0x3C00); });  // F2
  machine.scheduler.at(2 * pc::kSecond, [&] { machine.mouse.set(480, 195, 1); });
  // The release comes 50 ms after the press, so that a pass in between sees the button down;
  // without that there would be no click.
  machine.scheduler.at(2 * pc::kSecond + 50 * pc::kMillisecond, [&] { machine.mouse.set(480, 195, 0); });
  EXPECT_EQ(run({"vekpaint", "R"}), 0);
  EXPECT_STREQ(command_argument, "R");
  EXPECT_EQ(app.recording, 0);
  EXPECT_EQ(app.recorder_file, nullptr);
  EXPECT_NE(dir.read("vek.rec").find("Recording..."), std::string::npos);
  EXPECT_EQ(machine.vga.mode(), 0x03);
}

TEST_F(ProgramTest, OnlyTheFirstArgumentIsKeptAndItIsBounded) {
  pc::Machine machine(quiet());
  // Queued before the start: the key is still there when the main loop first polls, so the program
  // ends at once.
  machine.keyboard.push(0x011B);
  const std::string long_argument(300, 'R');
  EXPECT_EQ(run({"vekpaint", long_argument, "second"}), 0);
  // Of the 300 characters, one less than the size of the buffer is kept, leaving room for the
  // closing zero.
  EXPECT_EQ(std::string(command_argument), long_argument.substr(0, sizeof command_argument - 1));

  // The second run is in the same process, so the long argument is still in the global until
  // start-up clears it.
  machine.keyboard.push(0x011B);
  EXPECT_EQ(run({"vekpaint"}), 0);
  EXPECT_STREQ(command_argument, "");
}

TEST_F(ProgramTest, AWriteProtectedVekDatIsReadAndACodeOutOfRangeIsSaidOnTheStatusLine) {
  struct Case {
    const char* what;
    std::string bytes;
    mode_t mode;
    int mcc, mnc;
    const char* status;
  };
  const std::string blank(38, ' ');
  // The file holds two little-endian 16-bit numbers: D2 01 is 0x01D2 = 466 and 61 00 is 97. In the
  // third row, 39 30 is 12345 and A6 02 is 678; in the last, FF FF is -1. One bad number drops the
  // pair: the last row's good 262 is not used either, and 466 and 99 stand. The length 4 is given
  // because the bytes contain zeros.
  const Case cases[] = {
      {"write-protected 466-97", std::string("\xD2\x01\x61\x00", 4), 0444, 466, 97, blank.c_str()},
      {"writable 262-07", std::string("\x06\x01\x07\x00", 4), 0644, 262, 7, blank.c_str()},
      {"MCC 12345, MNC 678", std::string("\x39\x30\xA6\x02", 4), 0644, 466, 99,
       " Bad network code in VEK.DAT, not used"},
      {"write-protected, negative MNC", std::string("\x06\x01\xFF\xFF", 4), 0444, 466, 99,
       " Bad network code in VEK.DAT, not used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.path() / "VEK.DAT";
    // The file of the case before may be write-protected and could not simply be written over.
    std::filesystem::remove(path);
    dir.write("VEK.DAT", c.bytes);
    // Set only after the bytes are in the file, since 0444 would keep dir.write out.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(c.mode));
    pc::Machine machine(quiet());
    std::string status;
    int mcc = -1, mnc = -1;
    // The status line has to be read while the editor is up, because shut-down returns to text
    // mode.
    machine.scheduler.at(pc::kSecond, [&] {
      status = sandbox::text_at(machine, 1, 24, 38);
      mcc = app.mcc;
      mnc = app.mnc;
      machine.keyboard.push(0x011B);
    });
    EXPECT_EQ(run({"vekpaint"}), 0);
    EXPECT_EQ(mcc, c.mcc);
    EXPECT_EQ(mnc, c.mnc);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(dir.read("VEK.DAT"), c.bytes) << "start-up never writes VEK.DAT";
  }
}

}  // namespace

TEST(Banner, CopyrightLineCarriesTheVersion) {
  // The help pages and the network code page show the version through it.
  EXPECT_NE(std::string(COPYRIGHT_LINE).find(VERSION_TEXT), std::string::npos);
  // 80 is the width of the text screen; a longer line would run on into the next row.
  EXPECT_LE(std::string(COPYRIGHT_LINE).size(), 80u);
  EXPECT_LE(std::string(CONTACT_LINE).size(), 80u);
}
