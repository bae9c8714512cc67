// Start-up and shut-down around the main loop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc/uart.h"
#include "shell/app_state.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "shell/recorder.h"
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

int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return vek_main(static_cast<int>(args.size()), argv.data());
}

std::string text_screen(const pc::Machine& m) {
  std::string out;
  for (int row = 0; row < 25; ++row) out += m.vga.text_row(row) + "\n";
  return out;
}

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
    EXPECT_EQ(machine.cpu.vectors[0x0B], machine.cpu.vectors[0x0C]);
    EXPECT_STREQ(app.bank_path, "VEK.14") << "the configuration was read first";
  }
}

TEST_F(ProgramTest, StartsTheEditorOpensThePortAndEndsOnEsc) {
  pc::Machine machine(quiet());
  std::strcpy(recorder.rec_column, "left over");
  struct Seen {
    int mode = 0, visibility = -9, grid = -1, mcr = -1;
    std::uint16_t port_base = 0, shown_line_status = 0, last_key = 1;
    std::uint32_t table = 0;
    std::string column = "?";
  } seen;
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
  machine.scheduler.at(pc::kSecond, [&] { machine.keyboard.push(0x3C00); });  // F2
  machine.scheduler.at(2 * pc::kSecond, [&] { machine.mouse.set(480, 195, 1); });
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
  machine.keyboard.push(0x011B);
  const std::string long_argument(300, 'R');
  EXPECT_EQ(run({"vekpaint", long_argument, "second"}), 0);
  EXPECT_EQ(std::string(command_argument), long_argument.substr(0, sizeof command_argument - 1));

  machine.keyboard.push(0x011B);
  EXPECT_EQ(run({"vekpaint"}), 0);
  EXPECT_STREQ(command_argument, "");
}

}  // namespace

TEST(Banner, CopyrightLineCarriesTheVersion) {
  // The help pages and the network code page show the version through it.
  EXPECT_NE(std::string(COPYRIGHT_LINE).find(VERSION_TEXT), std::string::npos);
  EXPECT_LE(std::string(COPYRIGHT_LINE).size(), 80u);
  EXPECT_LE(std::string(CONTACT_LINE).size(), 80u);
}
