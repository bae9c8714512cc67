// The traffic recorder and the vek.rec it appends to, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/program_info.h"
#include "base/recorder.h"
#include "irda/framing.h"
#include "pc/machine.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a directory of its own with a fresh emulated machine and the argument R set.
// The recorder opens vek.rec by its bare name, so the current directory decides where the file
// lands.
class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs side by side from sharing a vek.rec.
    dir_ = fs::temp_directory_path() / ("vek_recorder_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_dir_ = fs::current_path();
    fs::current_path(dir_);
    pc::MachineConfig config;
    config.echo_text_mode = false;
    m = std::make_unique<pc::Machine>(config);
    reset_app_state();
    app.bios_port_table = 0x00400000;
    app.com_index = 1;
    app.lead_bofs = 11;
    // recorder is a global that outlives a test; a count left by the last one would shift the line
    // breaks.
    recorder = RecorderState{};
    recorder_clear_column();
    std::strcpy(command_argument, "R");
  }
  void TearDown() override {
    // Must come before the argument is cleared, since recorder_switch returns early without the R
    // and the file would stay open.
    if (app.recording == 1) recorder_switch();
    command_argument[0] = '\0';
    m.reset();
    fs::current_path(old_dir_);
    fs::remove_all(dir_);
  }

  // The file as it stands once the recorder is switched off.
  std::string log() {
    // Switching off closes the file, so its full text is there to read; the recording is over
    // after any call to log().
    if (app.recording == 1) recorder_switch();
    // Binary mode keeps each CR LF pair as it stands in the file. A file that cannot be opened
    // yields an empty string.
    std::ifstream in(dir_ / "vek.rec", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Counts rows and columns from 0, while status_text counts from 1: the mark at status_text(4,
  // 22) is found at row 21, column 3.
  std::string cells(int row, int column, int count) const {
    std::string text;
    for (int c = column; c < column + count; ++c) text.push_back(static_cast<char>(m->vga.text_char(row, c)));
    return text;
  }
  static void receive(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) log_received_byte(b);
  }
  static void sent(const std::vector<std::uint8_t>& frame) {
    log_sent_frame(frame.data(), static_cast<int>(frame.size()));
  }

  std::unique_ptr<pc::Machine> m;
  fs::path dir_, old_dir_;
};

// The recorder passes a bare line feed, and the file holds CR LF; the heading itself starts with a
// line break.
const std::string START = "\r\nRecording...\r\n";

// Only the first character counts, so xR is refused and Rx accepted; a refusal returns before the
// file is opened and so creates none.
TEST_F(Recorder, OnlyAnArgumentBeginningWithUpperCaseRMakesItAvailable) {
  for (const char* argument : {"", "r", "rec", "xR"}) {
    std::strcpy(command_argument, argument);
    recorder_switch();
    EXPECT_EQ(app.recording, 0) << argument;
    EXPECT_FALSE(fs::exists(dir_ / "vek.rec")) << argument;
  }
  std::strcpy(command_argument, "Rx");
  recorder_switch();
  EXPECT_EQ(app.recording, 1);
  EXPECT_EQ(log(), START);
}

// The blanking text must be as long as the mark, 12 characters, or part of it would stay on
// screen.
TEST_F(Recorder, SwitchingShowsAndBlanksTheMark) {
  recorder_switch();
  EXPECT_EQ(cells(21, 3, 12), "Recording...");
  recorder_switch();
  EXPECT_EQ(app.recording, 0);
  EXPECT_EQ(app.recorder_file, nullptr);
  EXPECT_EQ(cells(21, 3, 12), std::string(12, ' '));
}

// Fourteen entries fill the first line; the remaining six break early because 0xC1 ends a line.
// Each line of entries is followed by its characters.
TEST_F(Recorder, ReceivedFrameOfTwentyBytes) {
  recorder_switch();
  receive({0xC0, 0xC0, 0xFF, 0x3F, 0x01, 0x7D, 0x7E, 0x20, 0x41, 0x7A, 0x7D, 0xE1, 0x00, 0x0D,
           0x0A, 0x31, 0x32, 0x33, 0x34, 0xC1});
  EXPECT_EQ(log(), START +
                       "0xc0,0xc0,0xff,0x3f,0x01,0x7d,0x7e,0x20,0x41,0x7a,0x7d,0xe1,0x00,0x0d,\r\n"
                       "...?.}. Az}...\r\n"
                       "0x0a,0x31,0x32,0x33,0x34,0xc1,\r\n"
                       ".1234.\r\n");
}

// Eleven 0xC0 and three more bytes make 14, so the full line and the end of frame coincide and
// must give one break, not two.
TEST_F(Recorder, SentFrameWithElevenBofs) {
  recorder_switch();
  std::vector<std::uint8_t> frame(14, 0xC0);
  frame[11] = 0x1C;
  frame[12] = 0x11;
  frame[13] = 0xC1;
  sent(frame);
  EXPECT_EQ(log(), START +
                       "\r\nSend........\r\n"
                       "0xc0,0xc0,0xc0,0xc0,0xc0,0xc0,0xc0,0xc0,0xc0,0xc0,0xc0,0x1c,0x11,0xc1,\r\n"
                       "\r\nreceive.....\r\n");
}

TEST_F(Recorder, LongSentFrameBreaksEvery14Entries) {
  recorder_switch();
  std::vector<std::uint8_t> frame(16, 0x01);
  frame.push_back(0xC1);
  sent(frame);
  EXPECT_EQ(log(), START +
                       "\r\nSend........\r\n"
                       "0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,0x01,\r\n"
                       "0x01,0x01,0xc1,\r\n"
                       "\r\nreceive.....\r\n");
}

// Three bytes before the frame and eleven after it make one line of 14: the sent entries count
// separately and stay out of the character line.
TEST_F(Recorder, ReceivedLineContinuesAcrossASentFrame) {
  recorder_switch();
  receive({0x41, 0x42, 0x43});
  sent({0xC0, 0x1C, 0xC1});
  receive({0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E});
  EXPECT_EQ(log(), START +
                       "0x41,0x42,0x43,"
                       "\r\nSend........\r\n"
                       "0xc0,0x1c,0xc1,\r\n"
                       "\r\nreceive.....\r\n"
                       "0x44,0x45,0x46,0x47,0x48,0x49,0x4a,0x4b,0x4c,0x4d,0x4e,\r\n"
                       "ABCDEFGHIJKLMN\r\n");
}

// The first recording stops at three entries, so their characters abc never reach the file. The
// restart counts from 0 again and needs all 14 bytes to complete a line.
TEST_F(Recorder, RestartingBeginsAFreshLineAndAppends) {
  {
    std::ofstream earlier(dir_ / "vek.rec", std::ios::binary);
    earlier << "earlier\r\n";
  }
  recorder_switch();
  receive({0x61, 0x62, 0x63});
  recorder_switch();
  recorder_switch();
  receive({0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D});
  EXPECT_EQ(log(), "earlier\r\n" + START + "0x61,0x62,0x63," + START +
                       "0x30,0x31,0x32,0x33,0x34,0x35,0x36,0x37,0x38,0x39,0x3a,0x3b,0x3c,0x3d,\r\n"
                       "0123456789:;<=\r\n");
}

// Characters from 32 to 125 show as themselves; 31, 126 and above become dots.
TEST_F(Recorder, CharacterColumnLimits) {
  recorder_switch();
  receive({31, 32, 125, 126, 127, 0x80, 0xC1});
  EXPECT_EQ(log(), START + "0x1f,0x20,0x7d,0x7e,0x7f,0x80,0xc1,\r\n. }....\r\n");
}

TEST_F(Recorder, UnwritableFileLeavesTheRecorderOff) {
  { std::ofstream existing(dir_ / "vek.rec"); }
  fs::permissions(dir_ / "vek.rec", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  recorder_switch();
  EXPECT_EQ(app.recording, 0);
  EXPECT_EQ(app.recorder_file, nullptr);
  receive({0x41});  // nothing to write to, nothing written
  fs::permissions(dir_ / "vek.rec", fs::perms::owner_all);
  EXPECT_EQ(log(), "");
}

// The 0x7D and the inner 0xC0 are values that infrared framing escapes on the wire; the log must
// show the six bytes as passed in.
TEST_F(Recorder, SentFramesAreLoggedBeforeEscaping) {
  recorder_switch();
  app.lead_bofs = 1;
  const std::vector<std::uint8_t> frame = {0xC0, 0x7D, 0x11, 0xC0, 0x00, 0xC1};
  sir_send(frame.data(), static_cast<int>(frame.size()));
  EXPECT_EQ(log(), START +
                       "\r\nSend........\r\n"
                       "0xc0,0x7d,0x11,0xc0,0x00,0xc1,\r\n"
                       "\r\nreceive.....\r\n");
}

const std::string kRecorderFailed = " Can not write vek.rec, disk full?    ";

TEST_F(Recorder, AFileThatTakesNothingIsNeverShownAsRecording) {
  // One way for writing to fail; a disk_free of -1 sets no limit, so only the named cause applies.
  struct Case {
    const char* name;
    long long disk_free;
    bool faulty;
    bool read_only;
  };
  for (const Case c : {Case{"a full disk", 0, false, false}, Case{"a faulty disk", -1, true, false},
                       Case{"a read-only vek.rec", -1, false, true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts without the file of the case before.
    fs::remove(dir_ / "vek.rec");
    if (c.read_only) {
      std::ofstream(dir_ / "vek.rec") << "old";
      fs::permissions(dir_ / "vek.rec", fs::perms::owner_read);
    }
    m->config.disk_free = c.disk_free;
    m->config.disk_faulty = c.faulty;
    recorder_switch();
    EXPECT_EQ(app.recording, 0);
    EXPECT_EQ(app.recorder_file, nullptr);
    EXPECT_EQ(cells(21, 3, 12), std::string(12, ' ')) << "no Recording...";
    EXPECT_EQ(cells(23, 0, 38), kRecorderFailed);
    EXPECT_EQ(log(), c.read_only ? "old" : "");
    receive({0xC0, 0x01, 0xC1});  // nothing is recorded, nothing breaks
    fs::permissions(dir_ / "vek.rec", fs::perms::owner_all);
  }
}

TEST_F(Recorder, TheDiskFillingUpEndsTheRecordingWithAMessage) {
  recorder_switch();
  ASSERT_EQ(app.recording, 1);
  // An entry takes five characters, so 32 bytes hold six entries and two characters of the
  // seventh. The limit is set after the start, so the heading does not use up the room.
  m->config.disk_free = 6 * 5 + 2;  // six entries and a part of the seventh
  receive({0xC0, 0xC0, 0xFF, 0x3F, 0x01, 0x7D, 0x7E, 0x20});
  EXPECT_EQ(app.recording, 0);
  EXPECT_EQ(app.recorder_file, nullptr);
  EXPECT_EQ(cells(21, 3, 12), std::string(12, ' '));
  EXPECT_EQ(cells(23, 0, 38), kRecorderFailed);
  sent({0xC0, 0x01, 0xC1});
  EXPECT_EQ(log(), START + "0xc0,0xc0,0xff,0x3f,0x01,0x7d,") << "whole entries only";
  // With room again, F2 records once more.
  m->config.disk_free = -1;
  recorder_switch();
  EXPECT_EQ(app.recording, 1);
  EXPECT_EQ(cells(21, 3, 12), "Recording...");
}

}  // namespace
